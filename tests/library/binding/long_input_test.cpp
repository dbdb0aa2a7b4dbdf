// A path of several thousand characters from the services component: the
// load fails with the system's own error, the message is cut to its
// buffer, and the path is handed back whole.
#include "binding_support.h"

namespace {

TEST_F(LibraryTest, BindingLongPathFailsWithinTheMessageBuffer)
{
    std::string path = FixturePath("impl") + "\\" + std::string(6000, 'p') + "\\dbimpl.dll";
    snprintf(FixtureState()->Services.Path, FixtureTextSize, "%s", path.c_str());
    SetLastError(0);
    HMODULE m = LoadLibraryA(path.c_str());
    ASSERT_EQ(m, nullptr);
    DWORD err = GetLastError();

    EXPECT_EQ(CallExport(Library, "DBUSetInfo", {1, 2, 3, 4, 5}), 8020u);
    std::string log = TakeLog();
    LinesOf writes = Only(log, {CALLED(scmEventLogWriteTextV)});
    ASSERT_EQ(writes.size(), 2u) << log;
    const std::string head = EventLogWritePrefix(1001, 7, 4);
    const std::string tail = EventLogWriteSuffix();
    const std::string &line = writes[0];
    ASSERT_GE(line.size(), head.size() + tail.size());
    ASSERT_EQ(line.substr(0, head.size()), head) << line;
    ASSERT_EQ(line.substr(line.size() - tail.size()), tail);
    std::string text = line.substr(head.size(), line.size() - head.size() - tail.size());
    std::string full = LoadMessage("DBNamesIfc", err, path);
    EXPECT_LE(text.size(), 1027u);
    EXPECT_GE(text.size(), 1000u) << "the message was cut short of its buffer";
    EXPECT_EQ(full.compare(0, text.size(), text), 0) << text;
    EXPECT_EQ(writes[1], EventLogWriteLine(1001, 7, 1, "DBNamesIfc: Returning Status: 8020"));

    EXPECT_EQ(Join(Only(log, {CALLED(scmFreeASCIIZ)})), Join({FreeTextLine(1001, "W3"), FreeTextLine(1001, path)}));
    EXPECT_EQ(FixtureState()->Services.Outstanding, 0);

    UseImpl(ImplVariant::full);
    EXPECT_EQ(CallExport(Library, "DBUSetInfo", {1, 2, 3, 4, 5}), 0u);
}

}  // namespace
