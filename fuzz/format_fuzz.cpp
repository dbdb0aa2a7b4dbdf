// The library's message formatter against the host C library's snprintf.
//
// Input: two bytes (little-endian) choosing the buffer size, 1 to 1100
// bytes (the library's is 1028); then NUL-separated chunks: the format,
// then one chunk per argument that the format's directives take in order,
// a string (the chunk "\x01" passes a null one) or a 32-bit number (the
// chunk in decimal, cut to 32 bits).
//
// Properties: the text stored equals snprintf's for the same format, where
// every '%' that is not one of %s, %ld, %% is written as "%%" (the
// formatter copies it as it stands) and a null string as "" (snprintf
// would print "(null)"); the returned length is the text's; nothing is
// written past the buffer (it is allocated to its exact size, so
// AddressSanitizer sees one byte too many).
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "check.h"
#include "inputs.h"
#include "format.h"

namespace {

const size_t SizeMax = 1100;
const int ArgumentsMax = 6;

enum Kind { Text, Number };

struct Case {
    std::string Format;  // as the formatter gets it
    std::string Printf;  // the same for snprintf
    size_t Size;
    int Count = 0;
    Kind Kinds[ArgumentsMax];
    const char *Texts[ArgumentsMax];   // the formatter's; null ones stay null
    const char *Shown[ArgumentsMax];   // snprintf's: "" for a null one
    long Numbers[ArgumentsMax];
};

typedef size_t (*Formatter)(const Case &c, char *out, ...);

size_t Mine(const Case &c, char *out, ...)
{
    va_list args;
    va_start(args, out);
    size_t length = FormatTextV(out, c.Size, c.Format.c_str(), args);
    va_end(args);
    return length;
}

size_t Theirs(const Case &c, char *out, ...)
{
    va_list args;
    va_start(args, out);
    vsnprintf(out, c.Size, c.Printf.c_str(), args);
    va_end(args);
    return strlen(out);
}

// Calls f with the case's arguments, each of its own type.
template <int Left, typename... A>
size_t Call(Formatter f, const Case &c, const char *const *texts, char *out, int i, A... a)
{
    if constexpr (Left == 0) {
        return f(c, out, a...);
    } else {
        if (i == c.Count)
            return f(c, out, a...);
        if (c.Kinds[i] == Text)
            return Call<Left - 1>(f, c, texts, out, i + 1, a..., texts[i]);
        return Call<Left - 1>(f, c, texts, out, i + 1, a..., c.Numbers[i]);
    }
}

// Decimal text, cut to 32 bits as a caller's long is on Windows.
int32_t Int32(const std::string &chunk)
{
    return (int32_t)(uint32_t)(uint64_t)strtoll(chunk.c_str(), nullptr, 10);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    Case c;
    c.Size = 1 + (data[0] | data[1] << 8) % SizeMax;
    std::vector<std::string> chunks = Chunks(data + 2, size - 2);
    // Each string in a buffer of its own exact size.
    std::vector<std::unique_ptr<char[]>> owned;
    const std::string &format = chunks[0];
    size_t next = 1;
    for (size_t p = 0; p < format.size(); ++p) {
        bool percent = format[p] == '%';
        bool text = percent && format.compare(p, 2, "%s") == 0;
        bool number = percent && format.compare(p, 3, "%ld") == 0;
        if (text || number) {
            if (c.Count == ArgumentsMax)
                break;  // the rest of the format is left out
            std::string chunk = next < chunks.size() ? chunks[next] : std::string();
            ++next;
            int i = c.Count++;
            c.Kinds[i] = text ? Text : Number;
            c.Numbers[i] = number ? Int32(chunk) : 0;
            c.Texts[i] = c.Shown[i] = "";
            if (text && chunk == "\x01") {
                c.Texts[i] = nullptr;
            } else if (text) {
                owned.emplace_back(new char[chunk.size() + 1]);
                memcpy(owned.back().get(), chunk.c_str(), chunk.size() + 1);
                c.Texts[i] = c.Shown[i] = owned.back().get();
            }
            size_t length = text ? 2 : 3;
            c.Format.append(format, p, length);
            c.Printf.append(format, p, length);
            p += length - 1;
        } else if (percent && format.compare(p, 2, "%%") == 0) {
            c.Format += "%%";
            c.Printf += "%%";
            ++p;
        } else {
            c.Format += format[p];
            c.Printf += percent ? "%%" : std::string(1, format[p]);
        }
    }

    std::unique_ptr<char[]> mine(new char[c.Size]);
    std::unique_ptr<char[]> theirs(new char[c.Size]);
    size_t length = Call<ArgumentsMax>(Mine, c, c.Texts, mine.get(), 0);
    size_t expected = Call<ArgumentsMax>(Theirs, c, c.Shown, theirs.get(), 0);
    FUZZ_CHECK(length < c.Size && mine[length] == '\0', "length %zu for a buffer of %zu", length, c.Size);
    FUZZ_CHECK(length == strlen(mine.get()), "returned %zu, stored %zu", length, strlen(mine.get()));
    FUZZ_CHECK(length == expected && memcmp(mine.get(), theirs.get(), length) == 0,
               "format \"%s\" size %zu:\n  formatter \"%s\"\n  snprintf  \"%s\"", c.Format.c_str(), c.Size,
               mine.get(), theirs.get());
    return 0;
}
