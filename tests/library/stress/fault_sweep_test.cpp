// Every services call the library makes, failing in turn with a status of
// each family, and the two loads failing: what the exported call returns,
// what is reported (written and shown), which handles stay held, and that
// the next call recovers once the fault is gone.
#include "harness.h"

#include <set>
#include <stdio.h>
#include <string.h>

namespace {

const uint32_t Plain = 0x000004D2;     // 1234
const uint32_t Absent = 0x00001F5B;    // 8027
const uint32_t HighOnly = 0x00050000;  // low half 0: success
const uint32_t HighLow = 0x00070BAD;   // low half 2989

const FixtureService NoService = FxServicesCount;

#define RET(n) "DBNamesIfc: Returning Status: " #n
#define LOC(n) "DBNamesIfc: Status: " #n ": Could not locate component using Binding Rule: {rule}"
#define IMPL_LOAD(e) "DBNamesIfc: OS Status: " #e ": Could not load component: {impl}"
#define SVC_LOAD(e) "ServicesIfc: OS Status: " #e ": Could not load component: morvane.dll"
#define SVC_RET "ServicesIfc: Returning Status: 8020"

// Type 0: shown in the box only; the writer was not reachable.
struct Report {
    int Type;
    const char *Text;
};

struct SweepRow {
    const char *Name;
    FixtureService Fault;  // NoService: none
    uint32_t CallNumber;   // counted from the start of the process
    uint32_t Status;
    const char *LoadFailMatch;  // a LoadLibraryA that fails, or null
    DWORD LoadError;
    bool FirstFails;       // the first call's bind fails...
    uint32_t FirstResult;  // ...and DBUGetVersion returns this
    int32_t WriteHandle;   // the handles every write of the first call carries
    int32_t WriteEventLog;
    std::vector<Report> Reports;  // raised by the first call, in order
    uint32_t UnloadResult;        // SQLUnloadDBNames after the first bound call
    int HandlesKept;              // services handles never given back
    bool ServicesStay;            // the services component stays loaded
};

// A fault that changes nothing the caller sees: the status has a zero low
// half, or its result is ignored.
#define UNSEEN(name, fn, n, st) {name, fn, n, st, nullptr, 0, false, 0, 0, 0, {}, 0, 0, false}
// A failing bind whose reports are the binder's only (and the locate one).
#define BIND_FAILS(name, fn, n, st, h, e, kept, ...) \
    {name, fn, n, st, nullptr, 0, true, st, h, e, {__VA_ARGS__}, 0, kept, true}
// An unbind whose own scmStop fails: returned, and that handle kept.
#define STOP_FAILS(name, n, st, result) {name, Fx_scmStop, n, st, nullptr, 0, false, 0, 0, 0, {}, result, 1, true}
// A report's write failing: the reports of a failed load still go out.
#define WRITE_FAILS(name, n, st) \
    {name, Fx_scmEventLogWriteTextV, n, st, "dbimpl", 126, true, 8020, 1001, 7, \
     {{4, IMPL_LOAD(126)}, {1, RET(8020)}}, 0, 2, true}

const SweepRow Rows[] = {
    // The bootstrap's scmStart: no handle was filled in, so the reports go
    // out with -1 and 0; its count keeps the services component loaded.
    BIND_FAILS("BootstrapStartPlain", Fx_scmStart, 1, Plain, -1, 0, 0, {1, RET(1234)}),
    BIND_FAILS("BootstrapStartAbsent", Fx_scmStart, 1, Absent, -1, 0, 0, {1, RET(8027)}),
    UNSEEN("BootstrapStartHighOnly", Fx_scmStart, 1, HighOnly),
    BIND_FAILS("BootstrapStartHighLow", Fx_scmStart, 1, HighLow, -1, 0, 0, {1, RET(2989)}),
    // Installing and opening the event log: the bootstrap handle is held.
    BIND_FAILS("InstallPlain", Fx_scmEventLogInstall, 1, Plain, 1001, 0, 1, {1, RET(1234)}),
    BIND_FAILS("InstallAbsent", Fx_scmEventLogInstall, 1, Absent, 1001, 0, 1, {1, RET(8027)}),
    UNSEEN("InstallHighOnly", Fx_scmEventLogInstall, 1, HighOnly),
    BIND_FAILS("InstallHighLow", Fx_scmEventLogInstall, 1, HighLow, 1001, 0, 1, {1, RET(2989)}),
    BIND_FAILS("OpenPlain", Fx_scmEventLogOpen, 1, Plain, 1001, 0, 1, {1, RET(1234)}),
    BIND_FAILS("OpenAbsent", Fx_scmEventLogOpen, 1, Absent, 1001, 0, 1, {1, RET(8027)}),
    UNSEEN("OpenHighOnly", Fx_scmEventLogOpen, 1, HighOnly),
    BIND_FAILS("OpenHighLow", Fx_scmEventLogOpen, 1, HighLow, 1001, 0, 1, {1, RET(2989)}),
    // The interface's own scmStart.
    BIND_FAILS("InterfaceStartPlain", Fx_scmStart, 2, Plain, 1001, 7, 1, {1, RET(1234)}),
    BIND_FAILS("InterfaceStartAbsent", Fx_scmStart, 2, Absent, 1001, 7, 1, {1, RET(8027)}),
    UNSEEN("InterfaceStartHighOnly", Fx_scmStart, 2, HighOnly),
    BIND_FAILS("InterfaceStartHighLow", Fx_scmStart, 2, HighLow, 1001, 7, 1, {1, RET(2989)}),
    // The platform query: 8027 means the rule names none, which is accepted.
    BIND_FAILS("PlatformPlain", Fx_scmVerQueryValue, 1, Plain, 1001, 7, 2, {4, LOC(1234)}, {1, RET(1234)}),
    UNSEEN("PlatformAbsent", Fx_scmVerQueryValue, 1, Absent),
    UNSEEN("PlatformHighOnly", Fx_scmVerQueryValue, 1, HighOnly),
    BIND_FAILS("PlatformHighLow", Fx_scmVerQueryValue, 1, HighLow, 1001, 7, 2, {4, LOC(2989)}, {1, RET(2989)}),
    // Locating the file: 8027 is a failure like any other here.
    BIND_FAILS("LocatePlain", Fx_scmModLocateFile, 1, Plain, 1001, 7, 2, {4, LOC(1234)}, {1, RET(1234)}),
    BIND_FAILS("LocateAbsent", Fx_scmModLocateFile, 1, Absent, 1001, 7, 2, {4, LOC(8027)}, {1, RET(8027)}),
    UNSEEN("LocateHighOnly", Fx_scmModLocateFile, 1, HighOnly),
    BIND_FAILS("LocateHighLow", Fx_scmModLocateFile, 1, HighLow, 1001, 7, 2, {4, LOC(2989)}, {1, RET(2989)}),
    // Handing the platform value (1) and the path (2) back: result ignored.
    UNSEEN("FreePlatformPlain", Fx_scmFreeASCIIZ, 1, Plain),
    UNSEEN("FreePlatformAbsent", Fx_scmFreeASCIIZ, 1, Absent),
    UNSEEN("FreePlatformHighOnly", Fx_scmFreeASCIIZ, 1, HighOnly),
    UNSEEN("FreePlatformHighLow", Fx_scmFreeASCIIZ, 1, HighLow),
    UNSEEN("FreePathPlain", Fx_scmFreeASCIIZ, 2, Plain),
    UNSEEN("FreePathAbsent", Fx_scmFreeASCIIZ, 2, Absent),
    UNSEEN("FreePathHighOnly", Fx_scmFreeASCIIZ, 2, HighOnly),
    UNSEEN("FreePathHighLow", Fx_scmFreeASCIIZ, 2, HighLow),
    // The unbind gives the interface's handle back first: its status is the
    // result; the bootstrap's stop is ignored. A failed stop keeps its
    // handle, and with it the services component.
    STOP_FAILS("InterfaceStopPlain", 1, Plain, 1234),
    STOP_FAILS("InterfaceStopAbsent", 1, Absent, 8027),
    UNSEEN("InterfaceStopHighOnly", Fx_scmStop, 1, HighOnly),
    STOP_FAILS("InterfaceStopHighLow", 1, HighLow, 2989),
    STOP_FAILS("BootstrapStopPlain", 2, Plain, 0),
    STOP_FAILS("BootstrapStopAbsent", 2, Absent, 0),
    UNSEEN("BootstrapStopHighOnly", Fx_scmStop, 2, HighOnly),
    STOP_FAILS("BootstrapStopHighLow", 2, HighLow, 0),
    UNSEEN("ClosePlain", Fx_scmEventLogClose, 1, Plain),
    UNSEEN("CloseAbsent", Fx_scmEventLogClose, 1, Absent),
    UNSEEN("CloseHighOnly", Fx_scmEventLogClose, 1, HighOnly),
    UNSEEN("CloseHighLow", Fx_scmEventLogClose, 1, HighLow),
    // The writer failing for the first report (1) or the second (2).
    WRITE_FAILS("FirstWritePlain", 1, Plain),
    WRITE_FAILS("FirstWriteAbsent", 1, Absent),
    WRITE_FAILS("FirstWriteHighOnly", 1, HighOnly),
    WRITE_FAILS("FirstWriteHighLow", 1, HighLow),
    WRITE_FAILS("SecondWritePlain", 2, Plain),
    WRITE_FAILS("SecondWriteAbsent", 2, Absent),
    WRITE_FAILS("SecondWriteHighOnly", 2, HighOnly),
    WRITE_FAILS("SecondWriteHighLow", 2, HighLow),
    // The implementation component does not load: the path is still handed
    // back; the OS status is printed as a signed number.
    {"ImplLoadNotFound", NoService, 0, 0, "dbimpl", 126, true, 8020, 1001, 7,
     {{4, IMPL_LOAD(126)}, {1, RET(8020)}}, 0, 2, true},
    {"ImplLoadBadImage", NoService, 0, 0, "dbimpl", 193, true, 8020, 1001, 7,
     {{4, IMPL_LOAD(193)}, {1, RET(8020)}}, 0, 2, true},
    {"ImplLoadHighBit", NoService, 0, 0, "dbimpl", 0x80070005, true, 8020, 1001, 7,
     {{4, IMPL_LOAD(-2147024891)}, {1, RET(8020)}}, 0, 2, true},
    // The services component does not load: nothing can be written, every
    // report is shown, and the binder's report tries the load once more.
    {"ServicesLoad", NoService, 0, 0, "morvane", 126, true, 8020, 0, 0,
     {{0, SVC_LOAD(126)}, {0, SVC_RET}, {0, SVC_LOAD(126)}, {0, SVC_RET}, {0, RET(8020)}}, 0, 0, false},
    {"ServicesLoadHighBit", NoService, 0, 0, "morvane", 0xC0000135, true, 8020, 0, 0,
     {{0, SVC_LOAD(-1073741515)}, {0, SVC_RET}, {0, SVC_LOAD(-1073741515)}, {0, SVC_RET}, {0, RET(8020)}}, 0, 0,
     false},
};

// Rows print as their names in the test list.
void PrintTo(const SweepRow &row, std::ostream *out) { *out << row.Name; }

typedef EventLogWrite Write;

std::vector<Write> Writes(const std::string &log)
{
    std::vector<Write> writes;
    for (const std::string &line : Lines(log)) {
        if (line.compare(0, strlen(CALLED(scmEventLogWriteTextV)), CALLED(scmEventLogWriteTextV)) != 0)
            continue;
        Write w;
        EXPECT_TRUE(ParseEventLogWrite(line, &w)) << line;
        writes.push_back(w);
    }
    return writes;
}

std::vector<std::string> Boxes(const std::string &log)
{
    std::vector<std::string> boxes;
    const std::string head = MessageBoxPrefix(), tail = MessageBoxSuffix();
    for (const std::string &line : Lines(log)) {
        if (line.compare(0, strlen(CALLED(MessageBoxA)), CALLED(MessageBoxA)) != 0)
            continue;
        EXPECT_EQ(line.compare(0, head.size(), head), 0) << line;
        EXPECT_EQ(line.substr(line.size() - tail.size()), tail) << line;
        boxes.push_back(line.substr(head.size(), line.size() - head.size() - tail.size()));
    }
    return boxes;
}

std::string Fill(std::string text, const std::string &implPath)
{
    for (const auto &field : {std::make_pair(std::string("{impl}"), implPath),
                              std::make_pair(std::string("{rule}"), std::string(BindingRule))}) {
        size_t at = text.find(field.first);
        if (at != std::string::npos)
            text.replace(at, field.first.size(), field.second);
    }
    return text;
}

class FaultSweep : public LibraryTest, public testing::WithParamInterface<SweepRow> {
protected:
    void SetUp() override
    {
        // Every report of both interfaces is shown as well as written.
        SetEnvironmentVariableA("TSLY_DISP_LOAD_ERRS", "dbn+aif");
        LibraryTest::SetUp();
    }
    void ExpectForwarded(const std::string &log, const std::string &line)
    {
        EXPECT_NE(log.find(line), std::string::npos) << line << " not forwarded:\n" << log;
    }
    void RunRow(bool sql);
    void ExpectNoReports(const std::string &log)
    {
        EXPECT_TRUE(Writes(log).empty()) << log;
        EXPECT_TRUE(Boxes(log).empty()) << log;
    }
};

// The first call of each row is a Dbu function, which returns a failed
// bind's status in all 32 bits, or an Sql function, which returns its low 16.
void FaultSweep::RunRow(bool sql)
{
    const SweepRow &row = GetParam();
    ServicesScript &s = FixtureState()->Services;
    FixtureState()->Impl.Result[13] = 0x7A5E0013;  // DBUGetVersion
    FixtureState()->Impl.Result[5] = 0x7A5E0005;   // SQLGetDatabaseNames
    FixtureState()->Impl.Result[10] = 0x00BB0044;  // SQLUnloadDBNames: dropped
    auto version = Fn<Fn5>("DBUGetVersion");
    auto names = Fn<Fn2>("SQLGetDatabaseNames");
    auto unload = Fn<Fn1>("SQLUnloadDBNames");
    auto call = [&] { return sql ? names(0x11, 0x22) : version(1, 0xFFFF0002, 3, 4, 5); };
    const std::string forwarded = sql ? ImplCallLine("SQLGetDatabaseNames", 8, {0x11, 0x22})
                                      : ImplCallLine("DBUGetVersion", 20, {1, 2, 3, 4, 5});
    const uint32_t bound = sql ? 0x0005 : 0x7A5E0013;
    const uint32_t failed = sql ? row.FirstResult & 0xFFFF : row.FirstResult;

    if (row.Fault != NoService) {
        s.FailOn[row.Fault] = row.CallNumber;
        s.FailStatus[row.Fault] = row.Status;
    }
    Os.FailLoadMatch = row.LoadFailMatch;
    Os.FailLoadError = row.LoadError;

    // The first call, with the fault in place.
    std::string log;
    EXPECT_EQ(call(), row.FirstFails ? failed : bound);
    log = TakeLog();
    if (row.FirstFails) {
        EXPECT_EQ(log.find(forwarded), std::string::npos) << log;
    } else {
        ExpectForwarded(log, forwarded);
    }
    std::string implPath = FixturePath("impl/full/dbimpl.dll");
    std::vector<Write> writes = Writes(log);
    std::vector<std::string> boxes = Boxes(log);
    size_t w = 0;
    for (size_t i = 0; i < row.Reports.size(); ++i) {
        std::string text = Fill(row.Reports[i].Text, implPath);
        SCOPED_TRACE(text);
        if (row.Reports[i].Type != 0) {
            ASSERT_LT(w, writes.size()) << log;
            EXPECT_EQ(writes[w].Type, row.Reports[i].Type);
            EXPECT_EQ(writes[w].Handle, row.WriteHandle);
            EXPECT_EQ(writes[w].EventLog, row.WriteEventLog);
            EXPECT_EQ(writes[w].Text, text);
            ++w;
        }
        ASSERT_LT(i, boxes.size()) << log;
        EXPECT_EQ(boxes[i], text);
    }
    EXPECT_EQ(writes.size(), w) << log;
    EXPECT_EQ(boxes.size(), row.Reports.size()) << log;
    EXPECT_EQ(s.Outstanding, 0);

    // The fault is gone: a failed bind is followed by one that succeeds.
    if (row.Fault != NoService)
        s.FailOn[row.Fault] = 0;
    Os.FailLoadMatch = nullptr;
    if (row.FirstFails) {
        EXPECT_EQ(call(), bound);
        log = TakeLog();
        ExpectForwarded(log, forwarded);
        ExpectNoReports(log);
    }
    // The unbind (a stop that fails was scripted before the first call).
    if (row.Fault == Fx_scmStop)
        s.FailOn[row.Fault] = row.CallNumber;
    EXPECT_EQ(unload(0x55), row.UnloadResult);
    s.FailOn[Fx_scmStop] = 0;
    std::string all = log + TakeLog();
    ExpectForwarded(all, ImplCallLine("SQLUnloadDBNames", 4, {0x55}));
    EXPECT_FALSE(ModuleLoaded("dbimpl.dll"));

    // And once more, with nothing failing.
    EXPECT_EQ(call(), bound);
    EXPECT_EQ(unload(0x66), 0u);
    log = TakeLog();
    ExpectForwarded(log, forwarded);
    ExpectNoReports(log);
    all += log;

    // Handles given out and not given back.
    std::set<long> returned;
    uint32_t stopCall = 0;
    for (const std::string &line : Lines(all)) {
        long handle;
        unsigned long option;
        if (sscanf(line.c_str(), FX_CALL(scmStop) FX_CELL_AND_OPTION, &handle, &option) < 1)
            continue;
        ++stopCall;
        bool failed = row.Fault == Fx_scmStop && stopCall == row.CallNumber && (row.Status & 0xFFFF) != 0;
        if (!failed) {
            EXPECT_TRUE(returned.insert(handle).second) << "given back twice: " << handle;
        }
    }
    for (long h : returned)
        EXPECT_TRUE(h >= 1001 && h < s.NextHandle) << "not a handle given out: " << h;
    EXPECT_EQ((s.NextHandle - 1001) - (int)returned.size(), row.HandlesKept);
    EXPECT_EQ(ModuleLoaded("morvane.dll"), row.ServicesStay);
    EXPECT_EQ(s.Outstanding, 0);
}

TEST_P(FaultSweep, DbuCallGetsAll32Bits)
{
    RunRow(false);
}

TEST_P(FaultSweep, SqlCallGetsLow16Bits)
{
    RunRow(true);
}

INSTANTIATE_TEST_SUITE_P(EveryCall, FaultSweep, testing::ValuesIn(Rows),
                         [](const testing::TestParamInfo<SweepRow> &info) { return info.param.Name; });

}  // namespace
