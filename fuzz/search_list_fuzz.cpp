// The locator's folder lists from the environment (MORVANE_PATH, and PATH
// where the search reads it): entries separated by ';', each perhaps in
// double quotes.
//
// Input: the list's wide text, each byte one unit: below 0x80 itself, else
// U+0100 plus the byte.
//
// Properties: the entries are those of the list split at every ';', with
// one pair of quotes around an entry taken off and the empty ones left
// out, in order, each inside the list; the walk ends, moving forwards at
// each step. An entry is absolute exactly when it names a drive and its
// root ("C:\", "C:/") or a share ("\\server", "//server"): a folder on the
// current drive ("\dir"), on a drive's current folder ("C:dir") or below
// the current folder is not.
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "check.h"
#include "folder_list.h"
#include "inputs.h"
#include "search_list_parse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::u16string list = Units(std::string((const char *)data, size));

    // The locator leaves the empty entries out.
    std::vector<FolderEntry> expected;
    for (const FolderEntry &e : FolderEntries(list))
        if (e.Length > 0)
            expected.push_back(e);

    size_t at = 0, k = 0;
    SearchEntry entry;
    while (NextSearchEntry(list.data(), list.size(), &at, &entry)) {
        FUZZ_CHECK(k < expected.size(), "entry %zu more than the list has", k);
        FUZZ_CHECK(entry.Start == expected[k].Start && entry.Length == expected[k].Length,
                   "entry %zu at %zu of %zu units, not at %zu of %zu", k, entry.Start, entry.Length,
                   expected[k].Start, expected[k].Length);
        FUZZ_CHECK(at > entry.Start && at <= list.size(), "the walk stands at %zu after an entry at %zu", at,
                   entry.Start);
        FUZZ_CHECK(entry.Absolute == expected[k].Absolute, "entry %zu: absolute %d, not %d", k, (int)entry.Absolute,
                   (int)expected[k].Absolute);
        ++k;
    }
    FUZZ_CHECK(k == expected.size(), "%zu entries of %zu", k, expected.size());
    FUZZ_CHECK(at == list.size(), "the walk ended at %zu of %zu", at, list.size());
    return 0;
}
