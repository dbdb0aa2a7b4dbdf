// The PATH editing of the installer's custom action, on its own: what is
// added, what is taken off and what is left as it was.
#include <gtest/gtest.h>

#include <string>

#include "path_list.h"

namespace {

struct Edit {
    const wchar_t *list;
    const wchar_t *folder;
    const wchar_t *with;    // after PathListWith
    const wchar_t *without; // after PathListWithout
};

const wchar_t Folder[] = L"C:\\Program Files\\Tessaly\\Database Names";

const Edit Edits[] = {
    {L"", Folder, Folder, L""},
    {L"C:\\Windows", Folder, L"C:\\Windows;C:\\Program Files\\Tessaly\\Database Names", L"C:\\Windows"},
    // A list that ends in a separator gets no second one.
    {L"C:\\Windows;", Folder, L"C:\\Windows;C:\\Program Files\\Tessaly\\Database Names", L"C:\\Windows;"},
    // Present already, in another letter case or with a trailing backslash:
    // added nothing, taken off whole.
    {L"C:\\Windows;c:\\program files\\TESSALY\\database names", Folder,
     L"C:\\Windows;c:\\program files\\TESSALY\\database names", L"C:\\Windows"},
    {L"C:\\Program Files\\Tessaly\\Database Names\\;C:\\Windows", Folder,
     L"C:\\Program Files\\Tessaly\\Database Names\\;C:\\Windows", L"C:\\Windows"},
    // Every copy goes; empty entries and the order of the rest stay.
    {L"A;C:\\Program Files\\Tessaly\\Database Names;;B;C:\\Program Files\\Tessaly\\Database Names", Folder,
     L"A;C:\\Program Files\\Tessaly\\Database Names;;B;C:\\Program Files\\Tessaly\\Database Names", L"A;;B"},
    // A longer or shorter folder with the same beginning is another folder.
    {L"C:\\Program Files\\Tessaly\\Database Names 2;C:\\Program Files\\Tessaly", Folder,
     L"C:\\Program Files\\Tessaly\\Database Names 2;C:\\Program Files\\Tessaly;"
     L"C:\\Program Files\\Tessaly\\Database Names",
     L"C:\\Program Files\\Tessaly\\Database Names 2;C:\\Program Files\\Tessaly"},
    // Folding is A to Z only.
    {L"C:\\\u00c4", L"C:\\\u00e4", L"C:\\\u00c4;C:\\\u00e4", L"C:\\\u00c4"},
};

TEST(PathList, AddsAndRemovesTheFolder)
{
    for (const Edit &e : Edits) {
        SCOPED_TRACE(testing::Message() << "list \"" << std::wstring(e.list).c_str() << "\"");
        wchar_t out[512];
        ASSERT_TRUE(PathListWith(e.list, e.folder, out, 512));
        EXPECT_EQ(std::wstring(e.with), out);
        ASSERT_TRUE(PathListWithout(e.list, e.folder, out, 512));
        EXPECT_EQ(std::wstring(e.without), out);
        // Taking off what was added gives the list back, unless it held
        // the folder already.
        if (!PathListHas(e.list, e.folder)) {
            wchar_t back[512];
            ASSERT_TRUE(PathListWith(e.list, e.folder, out, 512));
            ASSERT_TRUE(PathListWithout(out, e.folder, back, 512));
            std::wstring expected(e.list);
            if (!expected.empty() && expected.back() == L';')
                expected.pop_back();
            EXPECT_EQ(expected, back);
        }
    }
}

TEST(PathList, RefusesAResultThatDoesNotFit)
{
    const wchar_t list[] = L"C:\\Windows";
    const size_t needed = std::wstring(list).size() + 1 + std::wstring(Folder).size() + 1;
    wchar_t out[512];
    out[0] = L'x';
    EXPECT_FALSE(PathListWith(list, Folder, out, needed - 1));
    EXPECT_EQ(L'\0', out[0]) << "a refused edit leaves the output empty, never a cut list";
    EXPECT_TRUE(PathListWith(list, Folder, out, needed));
    EXPECT_FALSE(PathListWithout(list, Folder, out, 5));
    EXPECT_EQ(L'\0', out[0]);
    EXPECT_TRUE(PathListWithout(list, Folder, out, std::wstring(list).size() + 1));
}

} // namespace
