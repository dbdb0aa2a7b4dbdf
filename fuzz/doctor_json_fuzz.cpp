// The doctor's JSON writer, whose texts hold file names, rules and the
// environment's values.
//
// Input: facts one after another, the last one the verdict, then the exit
// code. A fact is a flags byte (1: ok, 2: it names a status), the status
// (four bytes, little-endian) and three texts (part, text, subject), each
// two bytes of length (little-endian) and its bytes; the exit code is four
// bytes. What the input runs out in is left empty.
//
// Properties: the output is one valid JSON text (read by nlohmann-json, a
// parser that rejects what RFC 8259 does, invalid UTF-8 included) with the
// facts in order, each with its mark, its status or null, and its texts as
// given where they are valid UTF-8, each byte that begins no UTF-8
// sequence (as iconv reads one: no overlong form, surrogate or value past
// U+10FFFF) turned into U+FFFD. No raw control character, and no line end,
// is in the output.
#include <errno.h>
#include <iconv.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "check.h"
#include "doctor_json.h"
#include "json_reader.h"

namespace {

struct Reader {
    const uint8_t *At;
    size_t Left;
};

uint32_t Take(Reader *r, size_t bytes)
{
    uint32_t value = 0;
    for (size_t i = 0; i < bytes && r->Left > 0; ++i, --r->Left)
        value |= (uint32_t)*r->At++ << (8 * i);
    return value;
}

std::string TakeText(Reader *r)
{
    size_t length = Take(r, 2);
    if (length > r->Left)
        length = r->Left;
    std::string text((const char *)r->At, length);
    r->At += length;
    r->Left -= length;
    return text;
}

DoctorFact TakeFact(Reader *r)
{
    DoctorFact fact;
    uint32_t flags = Take(r, 1);
    fact.Ok = flags & 1;
    fact.HasStatus = flags & 2;
    fact.Status = Take(r, 4);
    fact.Part = TakeText(r);
    fact.Text = TakeText(r);
    fact.Subject = TakeText(r);
    return fact;
}

// The length of the UTF-8 sequence that starts at `at`, as iconv reads
// one, or 0 when none does.
size_t SequenceAt(iconv_t cd, const std::string &text, size_t at)
{
    for (size_t length = 1; length <= 4 && at + length <= text.size(); ++length) {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char *in = (char *)text.data() + at;
        size_t inLeft = length;
        char32_t out[2];
        char *outAt = (char *)out;
        size_t outLeft = sizeof out;
        if (iconv(cd, &in, &inLeft, &outAt, &outLeft) != (size_t)-1 && inLeft == 0 && outLeft == sizeof out[0])
            return length;
        if (errno == EILSEQ)
            return 0;
    }
    return 0;
}

std::string Expected(const std::string &text)
{
    static iconv_t cd = iconv_open("UTF-32LE", "UTF-8");
    std::string out;
    for (size_t at = 0; at < text.size();) {
        // A byte below 0x80 is a character of its own in UTF-8.
        size_t length = (unsigned char)text[at] < 0x80 ? 1 : SequenceAt(cd, text, at);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            ++at;
        } else {
            out.append(text, at, length);
            at += length;
        }
    }
    return out;
}

void CheckFact(const ReadFact &read, const DoctorFact &fact, const char *which)
{
    FUZZ_CHECK(read.Ok == fact.Ok, "%s: ok", which);
    FUZZ_CHECK(read.HasStatus == fact.HasStatus && (!fact.HasStatus || read.Status == fact.Status), "%s: status %llu (%d), not %u (%d)",
               which, (unsigned long long)read.Status, (int)read.HasStatus, (unsigned)fact.Status,
               (int)fact.HasStatus);
    FUZZ_CHECK(read.Part == Expected(fact.Part), "%s: part decodes to other text", which);
    FUZZ_CHECK(read.Text == Expected(fact.Text), "%s: text decodes to other text", which);
    FUZZ_CHECK(read.Subject == Expected(fact.Subject), "%s: subject decodes to other text", which);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Reader r = {data, size};
    std::vector<DoctorFact> facts;
    DoctorFact verdict = TakeFact(&r);
    while (r.Left > 4) {
        facts.push_back(verdict);
        verdict = TakeFact(&r);
    }
    int exitCode = (int32_t)Take(&r, 4);
    std::string written = DoctorJson(facts, verdict, exitCode);
    for (unsigned char c : written)
        FUZZ_CHECK(c >= 0x20, "a raw control character 0x%02x in the output", c);
    std::vector<ReadFact> read;
    ReadFact readVerdict;
    int64_t readExit = 0;
    std::string why;
    FUZZ_CHECK(ReadDoctorJson(written, &read, &readVerdict, &readExit, &why), "%s\n  %s", why.c_str(),
               written.c_str());
    FUZZ_CHECK(read.size() == facts.size(), "%zu facts, not %zu", read.size(), facts.size());
    for (size_t i = 0; i < facts.size(); ++i)
        CheckFact(read[i], facts[i], ("fact " + std::to_string(i)).c_str());
    CheckFact(readVerdict, verdict, "verdict");
    FUZZ_CHECK(readExit == exitCode, "exit %lld, not %d", (long long)readExit, exitCode);
    return 0;
}
