// The one setting the library reads, TSLY_DISP_LOAD_ERRS: the environment
// entry that holds it, and whether its list names an interface's short
// code, which turns that interface's message box on.
//
// Input: NUL-separated chunks: the list, a short code, an environment
// entry ("NAME=value").
//
// Properties: the list names the code exactly when the code, A to Z and
// a to z folded alike, stands anywhere in the list folded the same way;
// an entry's value is found exactly when the entry begins with the
// variable's name in any letter case and an '=', and is what follows it.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "check.h"
#include "display_list_parse.h"
#include "inputs.h"

namespace {

std::string Folded(std::string text)
{
    for (char &c : text)
        if (c >= 'a' && c <= 'z')
            c = (char)(c - 'a' + 'A');
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<std::string> chunks = Chunks(data, size);
    chunks.resize(3);
    const std::string &list = chunks[0], &code = chunks[1], &entry = chunks[2];
    if (!code.empty()) {
        bool named = ListNamesCode(list.c_str(), code.c_str());
        FUZZ_CHECK(named == (Folded(list).find(Folded(code)) != std::string::npos), "\"%s\" in \"%s\": %d",
                   code.c_str(), list.c_str(), (int)named);
    }
    for (const std::string &name : {std::string(DisplayErrorsVariable), code}) {
        const char *value = MatchVariable(entry.c_str(), name.c_str());
        bool expected = entry.size() > name.size() && Folded(entry.substr(0, name.size())) == Folded(name) &&
                        entry[name.size()] == '=';
        FUZZ_CHECK((value != nullptr) == expected && (!expected || value == entry.c_str() + name.size() + 1),
                   "entry \"%s\" for %s: %s", entry.c_str(), name.c_str(), value ? value : "(none)");
    }
    return 0;
}
