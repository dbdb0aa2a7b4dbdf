// A rule's file-name pattern against the names of a folder, and the order
// the locator tries the names in.
//
// Input: NUL-separated chunks: the pattern, then names. Each byte is one
// unit of wide text: below 0x80 itself, else U+0100 plus the byte (units
// outside ASCII, which no letter case folds).
//
// Properties: a name matches as a table of every prefix of the pattern
// against every prefix of the name says ('*' any run, '?' one unit, A to Z
// equal to a to z, every other unit only itself); the order is a strict
// weak order that puts no two different names level, compares names
// without regard to letter case first, and is the same whichever name
// comes first.
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "check.h"
#include "inputs.h"
#include "rule_parse.h"

namespace {

char16_t Fold(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? (char16_t)(c - u'A' + u'a') : c;
}

// The reference: a row per prefix of the pattern, a column per prefix of
// the name, each cell whether the two match.
bool Reference(const std::u16string &pattern, const std::u16string &name)
{
    const size_t columns = name.size() + 1;
    std::vector<uint8_t> match((pattern.size() + 1) * columns, 0);
    match[0] = 1;
    for (size_t i = 1; i <= pattern.size(); ++i) {
        char16_t p = pattern[i - 1];
        uint8_t *row = &match[i * columns], *above = &match[(i - 1) * columns];
        for (size_t j = 0; j < columns; ++j) {
            if (p == u'*')
                row[j] = above[j] || (j > 0 && row[j - 1]);
            else if (j > 0)
                row[j] = above[j - 1] && (p == u'?' || Fold(p) == Fold(name[j - 1]));
        }
    }
    return match[pattern.size() * columns + name.size()];
}

int Sign(int v)
{
    return (v > 0) - (v < 0);
}

std::u16string Folded(const std::u16string &s)
{
    std::u16string out = s;
    for (char16_t &c : out)
        c = Fold(c);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<std::u16string> chunks;
    for (const std::string &chunk : Chunks(data, size))
        chunks.push_back(Units(chunk));
    if (chunks.size() > 9)
        chunks.resize(9);  // a pattern and eight names: the order is checked on every three
    const std::u16string &pattern = chunks[0];
    // The table costs pattern times name: inputs past that are no news.
    if (pattern.size() > 256)
        return 0;
    for (size_t k = 1; k < chunks.size(); ++k) {
        const std::u16string &name = chunks[k];
        if (name.size() > 256)
            continue;
        bool mine = PatternMatches(pattern.c_str(), name.c_str());
        FUZZ_CHECK(mine == Reference(pattern, name), "pattern of %zu units, name of %zu: matches %d",
                   pattern.size(), name.size(), (int)mine);
    }
    for (size_t a = 1; a < chunks.size(); ++a) {
        for (size_t b = 1; b < chunks.size(); ++b) {
            const std::u16string &x = chunks[a], &y = chunks[b];
            int xy = Sign(CompareCandidateNames(x.c_str(), y.c_str()));
            int yx = Sign(CompareCandidateNames(y.c_str(), x.c_str()));
            FUZZ_CHECK(xy == -yx, "names %zu and %zu: %d one way, %d the other", a, b, xy, yx);
            FUZZ_CHECK((xy == 0) == (x == y), "names %zu and %zu level but not the same", a, b);
            int folded = Sign(Folded(x).compare(Folded(y)));
            FUZZ_CHECK(folded == 0 || xy == folded, "names %zu and %zu: not in the order of their folded spelling",
                       a, b);
            for (size_t c = 1; c < chunks.size(); ++c) {
                int yz = Sign(CompareCandidateNames(y.c_str(), chunks[c].c_str()));
                int xz = Sign(CompareCandidateNames(x.c_str(), chunks[c].c_str()));
                FUZZ_CHECK(!(xy < 0 && yz < 0) || xz < 0, "names %zu < %zu < %zu but not %zu < %zu", a, b, c, a, c);
            }
        }
    }
    return 0;
}
