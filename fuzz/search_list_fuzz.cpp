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
#include "inputs.h"
#include "search_list_parse.h"

namespace {

struct Expected {
    size_t Start;
    size_t Length;
};

bool Separator(char16_t c)
{
    return c == u'\\' || c == u'/';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::u16string list = Units(std::string((const char *)data, size));

    std::vector<Expected> expected;
    for (size_t start = 0; start <= list.size();) {
        size_t end = list.find(u';', start);
        if (end == std::u16string::npos)
            end = list.size();
        size_t from = start, length = end - start;
        if (length >= 2 && list[from] == u'"' && list[end - 1] == u'"') {
            ++from;
            length -= 2;
        }
        if (length > 0)
            expected.push_back({from, length});
        start = end + 1;
    }

    size_t at = 0, k = 0;
    SearchEntry entry;
    while (NextSearchEntry(list.data(), list.size(), &at, &entry)) {
        FUZZ_CHECK(k < expected.size(), "entry %zu more than the list has", k);
        FUZZ_CHECK(entry.Start == expected[k].Start && entry.Length == expected[k].Length,
                   "entry %zu at %zu of %zu units, not at %zu of %zu", k, entry.Start, entry.Length,
                   expected[k].Start, expected[k].Length);
        FUZZ_CHECK(at > entry.Start && at <= list.size(), "the walk stands at %zu after an entry at %zu", at,
                   entry.Start);
        const char16_t *f = list.data() + entry.Start;
        size_t n = entry.Length;
        bool absolute = (n >= 3 && f[1] == u':' && Separator(f[2])) || (n >= 2 && Separator(f[0]) && Separator(f[1]));
        FUZZ_CHECK(entry.Absolute == absolute, "entry %zu: absolute %d, not %d", k, (int)entry.Absolute,
                   (int)absolute);
        ++k;
    }
    FUZZ_CHECK(k == expected.size(), "%zu entries of %zu", k, expected.size());
    FUZZ_CHECK(at == list.size(), "the walk ended at %zu of %zu", at, list.size());
    return 0;
}
