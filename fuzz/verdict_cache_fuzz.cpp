// The locator's cache file: the input is the file's bytes, as anything
// that writes to the user's own data folder may have left them.
//
// Properties: bytes that read as a cache are exactly the bytes its entries
// are written as, so one cache has one spelling and a change of any byte
// is seen; each entry read holds a result the reader can give of a file it
// read (never "cannot be read"), a string only with "identified" and then
// one that begins with the marker, within the limit and free of NULs, and
// a path of no NUL. Bytes that do not read give no entries at all.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "check.h"
#include "verdict_cache_parse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<CacheEntry> entries = {CacheEntry()};
    if (!ParseVerdictCache(data, size, ImageReaderVersion, &entries)) {
        FUZZ_CHECK(entries.empty(), "%zu entries from bytes that do not read", entries.size());
        return 0;
    }
    for (const CacheEntry &e : entries) {
        FUZZ_CHECK(e.Result != ImageUnreadable && e.Result <= ImageCutByBound, "result %d", (int)e.Result);
        FUZZ_CHECK((e.Result == ImageIdentified) == !e.Identification.empty(), "result %d with a string of %zu",
                   (int)e.Result, e.Identification.size());
        FUZZ_CHECK(e.Identification.empty() || e.Identification.compare(0, 5, "@(#);") == 0, "string \"%s\"",
                   e.Identification.c_str());
        FUZZ_CHECK(e.Identification.size() <= IdentificationMax &&
                       memchr(e.Identification.data(), '\0', e.Identification.size()) == nullptr,
                   "string of %zu bytes", e.Identification.size());
        FUZZ_CHECK(!e.Path.empty() && e.Path.find(u'\0') == std::u16string::npos, "path of %zu units", e.Path.size());
    }
    std::string written = FormatVerdictCache(entries, ImageReaderVersion);
    FUZZ_CHECK(written.size() == size && memcmp(written.data(), data, size) == 0,
               "%zu entries written as %zu bytes, read from %zu others", entries.size(), written.size(), size);
    return 0;
}
