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

#include <nlohmann/json.hpp>

#include "check.h"
#include "doctor_json.h"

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
        size_t length = SequenceAt(cd, text, at);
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

void CheckFact(const nlohmann::json &j, const DoctorFact &fact, const char *which)
{
    FUZZ_CHECK(j.is_object() && j.size() == 5, "%s: not an object of five fields: %s", which, j.dump().c_str());
    FUZZ_CHECK(j["ok"].is_boolean() && j["ok"].get<bool>() == fact.Ok, "%s: ok", which);
    if (fact.HasStatus)
        FUZZ_CHECK(j["status"].is_number_unsigned() && j["status"].get<uint32_t>() == fact.Status,
                   "%s: status %s, not %u", which, j["status"].dump().c_str(), (unsigned)fact.Status);
    else
        FUZZ_CHECK(j["status"].is_null(), "%s: status %s, not null", which, j["status"].dump().c_str());
    const std::pair<const char *, const std::string *> texts[] = {
        {"part", &fact.Part}, {"text", &fact.Text}, {"subject", &fact.Subject}};
    for (const auto &t : texts) {
        FUZZ_CHECK(j[t.first].is_string(), "%s: %s is no string", which, t.first);
        FUZZ_CHECK(j[t.first].get<std::string>() == Expected(*t.second), "%s: %s decodes to other text", which,
                   t.first);
    }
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
    nlohmann::json j;
    try {
        j = nlohmann::json::parse(written);
    } catch (const nlohmann::json::exception &e) {
        FUZZ_CHECK(false, "not JSON: %s\n  %s", e.what(), written.c_str());
    }
    FUZZ_CHECK(j.is_object() && j.size() == 3 && j["facts"].is_array() && j["facts"].size() == facts.size(),
               "not {facts, verdict, exit} with %zu facts: %s", facts.size(), written.c_str());
    for (size_t i = 0; i < facts.size(); ++i)
        CheckFact(j["facts"][i], facts[i], ("fact " + std::to_string(i)).c_str());
    CheckFact(j["verdict"], verdict, "verdict");
    FUZZ_CHECK(j["exit"].is_number_integer() && j["exit"].get<int64_t>() == exitCode, "exit %s, not %d",
               j["exit"].dump().c_str(), exitCode);
    return 0;
}
