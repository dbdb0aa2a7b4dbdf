// The PATH list of the library's own search for morvane.dll, beside the
// locator's reading of the same kind of list (search_list).
//
// Input: the list's wide text up to a NUL, each byte one unit: below 0x80
// itself, else U+0100 plus the byte.
//
// Properties: the entries are those of the list split at every ';' (the
// empty ones too), one pair of quotes around an entry taken off, in order,
// each inside the list; the walk ends, moving forwards at each step. An
// entry is absolute exactly when it names a drive and its root or a
// share. The locator reads the same list into the same non-empty entries
// with the same verdicts.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "check.h"
#include "folder_list.h"
#include "inputs.h"
#include "path_list_parse.h"
#include "search_list_parse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The environment's value ends at its first NUL.
    std::u16string list = Units(std::string((const char *)data, strnlen((const char *)data, size)));

    std::vector<FolderEntry> expected = FolderEntries(list);

    std::vector<FolderEntry> library;
    size_t at = 0, start = 0, length = 0;
    while (NextPathEntry(list.c_str(), &at, &start, &length)) {
        FUZZ_CHECK(library.size() < expected.size(), "entry %zu more than the list has", library.size());
        FUZZ_CHECK(at > start && at <= list.size(), "the walk stands at %zu after an entry at %zu", at, start);
        library.push_back({start, length, IsAbsoluteFolder(list.data() + start, length)});
    }
    FUZZ_CHECK(library.size() == expected.size(), "%zu entries of %zu", library.size(), expected.size());
    std::vector<FolderEntry> locator;
    SearchEntry entry;
    for (size_t walk = 0; NextSearchEntry(list.data(), list.size(), &walk, &entry);)
        locator.push_back({entry.Start, entry.Length, entry.Absolute});
    size_t k = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        const FolderEntry &e = expected[i], &l = library[i];
        FUZZ_CHECK(l.Start == e.Start && l.Length == e.Length && l.Absolute == e.Absolute,
                   "entry %zu at %zu of %zu units (absolute %d), not at %zu of %zu (%d)", i, l.Start, l.Length,
                   (int)l.Absolute, e.Start, e.Length, (int)e.Absolute);
        if (e.Length == 0)
            continue;
        FUZZ_CHECK(k < locator.size() && locator[k].Start == e.Start && locator[k].Length == e.Length &&
                       locator[k].Absolute == e.Absolute,
                   "the locator reads entry %zu of the library's otherwise", i);
        ++k;
    }
    FUZZ_CHECK(k == locator.size(), "the locator reads %zu entries, the library %zu not empty", locator.size(), k);
    return 0;
}
