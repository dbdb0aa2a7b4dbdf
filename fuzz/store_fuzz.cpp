// The store file's reader and writer: the input is a store file's bytes,
// as another machine may have written them.
//
// Properties: a text that parses gives valid entries (names valid and
// unique without regard to letter case, in order of their folded spelling;
// locations local or remote; hosts and texts within their limits and free
// of control characters); written back, it parses to the same entries, and
// writing those again gives the same bytes; each entry's name is found at
// its place, in its own spelling and in another letter case. A text that
// does not parse leaves no entries and a fault for people: its status is
// one of the two a store text can have, its line within the text (0 only
// for a store too large), its words one line of printable ASCII. (A store
// too large, past 32 MiB or 200,000 names, is more than a fuzz input holds:
// the component's tests reach those limits on Windows.)
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <string>

#include "check.h"
#include "inputs.h"
#include "dbnsample.h"
#include "store_parse.h"
#include "text.h"

namespace {

bool SameEntries(const StoreEntries &a, const StoreEntries &b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].Name != b[i].Name || a[i].Location != b[i].Location || a[i].Host != b[i].Host ||
            a[i].Info != b[i].Info)
            return false;
    }
    return true;
}

void CheckEntries(const StoreEntries &entries)
{
    for (size_t i = 0; i < entries.size(); ++i) {
        const StoreEntry &e = entries[i];
        FUZZ_CHECK(ValidStoreName(e.Name.c_str()) && e.Name.size() == strlen(e.Name.c_str()),
                   "entry %zu: name \"%s\" is not a database name", i, e.Name.c_str());
        FUZZ_CHECK(e.Location == DBN_LOCAL || e.Location == DBN_REMOTE, "entry %zu: location %d", i,
                   (int)e.Location);
        FUZZ_CHECK(ValidText(e.Host.data(), e.Host.size(), DBN_HOST_MAX), "entry %zu: host of %zu bytes", i,
                   e.Host.size());
        FUZZ_CHECK(ValidText(e.Info.data(), e.Info.size(), DBN_INFO_MAX), "entry %zu: text of %zu bytes", i,
                   e.Info.size());
        if (i > 0)
            FUZZ_CHECK(CompareFolded(entries[i - 1].Name.data(), entries[i - 1].Name.size(), e.Name.data(),
                                     e.Name.size()) < 0,
                       "entries %zu and %zu out of order or the same name: %s, %s", i - 1, i,
                       entries[i - 1].Name.c_str(), e.Name.c_str());
        for (const std::string &spelling : {e.Name, FlipCase(e.Name)}) {
            bool found = false;
            size_t place = FindStorePlace(entries, spelling.c_str(), &found);
            FUZZ_CHECK(found && place == i, "%s: found %d at %zu, stands at %zu", spelling.c_str(), (int)found,
                       place, i);
        }
    }
}

void CheckFault(uint32_t status, const StoreFault &fault, const StoreEntries &entries, const uint8_t *data,
                size_t size)
{
    FUZZ_CHECK(status == Dbn_StatusDbnStoreCorrupt || status == Dbn_StatusDbnStoreTooLarge, "status %u",
               (unsigned)status);
    FUZZ_CHECK(entries.empty(), "%zu entries left after status %u", entries.size(), (unsigned)status);
    size_t lines = (size_t)std::count(data, data + size, '\n');
    FUZZ_CHECK(fault.Line <= lines + 1, "fault on line %u of a text of %zu lines", (unsigned)fault.Line, lines);
    FUZZ_CHECK(fault.Line != 0 || status == Dbn_StatusDbnStoreTooLarge, "a corrupt store's fault names no line");
    FUZZ_CHECK(!fault.Text.empty(), "a fault without words");
    for (char c : fault.Text)
        FUZZ_CHECK(c >= 0x20 && c < 0x7f, "the fault's words hold byte 0x%02x: %s", (unsigned char)c,
                   fault.Text.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    StoreEntries entries;
    StoreFault fault;
    uint32_t status = ParseStoreText((const char *)data, size, &entries, &fault);
    if (status != 0) {
        CheckFault(status, fault, entries, data, size);
        return 0;
    }
    CheckEntries(entries);
    std::string written = FormatStoreText(entries);
    StoreEntries again;
    uint32_t second = ParseStoreText(written.data(), written.size(), &again, &fault);
    FUZZ_CHECK(second == 0, "the written store does not parse: status %u, line %u: %s", (unsigned)second,
               (unsigned)fault.Line, fault.Text.c_str());
    FUZZ_CHECK(SameEntries(entries, again), "the written store parses to other entries (%zu, then %zu)",
               entries.size(), again.size());
    FUZZ_CHECK(FormatStoreText(again) == written, "writing the entries again gives other bytes");
    return 0;
}
