// The version a rule asks for ("low..high" or one version) and the version
// a candidate declares, each "major.minor" in hexadecimal.
//
// Input: NUL-separated chunks: the rule's version value, the version the
// candidate declares.
//
// Properties: a version reads as the C library's strtoul reads its two
// parts, each one to four hexadecimal digits around one dot, and nothing
// else reads; the range is what its two versions (or its one) read as,
// and a range whose low end is above its high end is refused; a candidate
// is below, above or within the range as the two numbers (major first)
// compare.
#include <ctype.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "check.h"
#include "inputs.h"
#include "morvane_trace.h"
#include "rule_parse.h"

namespace {

// The reference reading: [hex{1,4}] "." [hex{1,4}], with strtoul.
bool Reference(const std::string &text, uint32_t *value)
{
    size_t dot = text.find('.');
    if (dot == std::string::npos)
        return false;
    std::string parts[2] = {text.substr(0, dot), text.substr(dot + 1)};
    uint32_t numbers[2];
    for (int i = 0; i < 2; ++i) {
        if (parts[i].empty() || parts[i].size() > 4)
            return false;
        for (char c : parts[i])
            if (!isxdigit((unsigned char)c))
                return false;
        numbers[i] = (uint32_t)strtoul(parts[i].c_str(), nullptr, 16);
    }
    *value = numbers[0] << 16 | numbers[1];
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<std::string> chunks = Chunks(data, size);
    chunks.resize(2);
    const std::string &range = chunks[0], &declared = chunks[1];

    for (const std::string &text : chunks) {
        uint32_t mine = 0, theirs = 0;
        bool read = ParseVersion(text.data(), text.data() + text.size(), &mine);
        bool expected = Reference(text, &theirs);
        FUZZ_CHECK(read == expected && (!read || mine == theirs), "\"%s\": read %d as %x, strtoul %d as %x",
                   text.c_str(), (int)read, (unsigned)mine, (int)expected, (unsigned)theirs);
    }

    // The range as a rule gives it: a value holds no ';'.
    if (range.find(';') != std::string::npos)
        return 0;
    std::string rule = "lib:///x.dll;version=" + range;
    ParsedRule parsed;
    FUZZ_CHECK(ParseRule(rule.c_str(), &parsed) || rule.size() > RuleMax + 6, "rule %s", rule.c_str());
    if (rule.size() > RuleMax + 6)
        return 0;
    uint32_t low = 0, high = 0;
    size_t dots = range.find("..");
    bool valid = dots == std::string::npos
                     ? Reference(range, &low) && (high = low, true)
                     : Reference(range.substr(0, dots), &low) && Reference(range.substr(dots + 2), &high) && low <= high;
    Wanted wanted;
    bool read = ParseWanted(&parsed, &wanted);
    FUZZ_CHECK(read == valid && (!read || (wanted.Versioned && wanted.Low == low && wanted.High == high)),
               "range \"%s\": read %d as %x..%x, expected %d as %x..%x", range.c_str(), (int)read,
               (unsigned)wanted.Low, (unsigned)wanted.High, (int)valid, (unsigned)low, (unsigned)high);
    if (!read)
        return 0;

    std::string identification = "@(#);type=DIF;version=" + declared;
    if (declared.find(';') != std::string::npos || identification.size() > IdentificationMax)
        return 0;
    Declared d;
    strcpy(d.Text, identification.c_str());
    uint32_t verdict = JudgeCandidate(ImageIdentified, &wanted, &d);
    uint32_t version = 0;
    uint32_t expected = !Reference(declared, &version) ? MORVANE_CANDIDATE_NO_VERSION
                        : (version >> 16) < (low >> 16) || ((version >> 16) == (low >> 16) && (version & 0xffff) < (low & 0xffff))
                            ? MORVANE_CANDIDATE_VERSION_BELOW
                        : (version >> 16) > (high >> 16) || ((version >> 16) == (high >> 16) && (version & 0xffff) > (high & 0xffff))
                            ? MORVANE_CANDIDATE_VERSION_ABOVE
                            : MORVANE_CANDIDATE_CHOSEN;
    FUZZ_CHECK(verdict == expected, "version \"%s\" against \"%s\": verdict %u, not %u", declared.c_str(),
               range.c_str(), (unsigned)verdict, (unsigned)expected);
    return 0;
}
