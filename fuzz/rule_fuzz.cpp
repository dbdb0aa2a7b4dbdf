// The binding-rule parser and its queries, and the verdict on what a
// candidate declares against what the rule wants.
//
// Input: NUL-separated chunks: the rule, a key to ask it for, a candidate's
// identification string.
//
// Properties: a rule that parses has a pattern that names a file (not
// empty, no separator, no ':'), a folder without wildcards or '/', at most
// 16 pairs whose keys are words, unique without regard to letter case, and
// whose values hold no ';'; every key answers its own value in any letter
// case, the key asked for answers the value of the pair of that key or
// nothing, and the rule written back from its fields parses to the same
// fields. What it wants is consistent: a version range low..high has low
// <= high. The verdict on an identification string names a field it
// declares: "chosen" only when every wanted platform, type and version is
// met, and otherwise the first wanted one that is not.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "check.h"
#include "inputs.h"
#include "morvane_trace.h"
#include "rule_parse.h"
#include "text.h"

namespace {

void CheckParsed(const ParsedRule &p, const std::string &key)
{
    FUZZ_CHECK(*p.Pattern != '\0' && strpbrk(p.Pattern, "/\\:") == nullptr, "pattern \"%s\"", p.Pattern);
    FUZZ_CHECK(strpbrk(p.Directory, "*?/") == nullptr, "folder \"%s\"", p.Directory);
    FUZZ_CHECK(p.PairCount <= RulePairs, "%u pairs", (unsigned)p.PairCount);
    const char *asked = nullptr;
    for (uint32_t i = 0; i < p.PairCount; ++i) {
        FUZZ_CHECK(ValidWord(p.Keys[i], "_-", RuleMax), "key \"%s\"", p.Keys[i]);
        FUZZ_CHECK(strchr(p.Values[i], ';') == nullptr, "value \"%s\"", p.Values[i]);
        for (uint32_t j = 0; j < i; ++j)
            FUZZ_CHECK(!EqualNoCase(p.Keys[i], p.Keys[j]), "key \"%s\" twice", p.Keys[i]);
        FUZZ_CHECK(RuleValue(&p, p.Keys[i]) == p.Values[i] && RuleValue(&p, FlipCase(p.Keys[i]).c_str()) == p.Values[i],
                   "key \"%s\" does not answer its value", p.Keys[i]);
        if (EqualNoCase(p.Keys[i], key.c_str()))
            asked = p.Values[i];
    }
    FUZZ_CHECK(RuleValue(&p, key.c_str()) == asked, "key \"%s\" answers \"%s\"", key.c_str(),
               RuleValue(&p, key.c_str()) ? RuleValue(&p, key.c_str()) : "(nothing)");

    std::string written = "lib:///";
    if (*p.Directory != '\0')
        written += std::string(p.Directory) + "\\";
    written += p.Pattern;
    for (uint32_t i = 0; i < p.PairCount; ++i)
        written += std::string(";") + p.Keys[i] + "=" + p.Values[i];
    ParsedRule again;
    FUZZ_CHECK(ParseRule(written.c_str(), &again), "the rule written back does not parse: %s", written.c_str());
    bool same = strcmp(again.Directory, p.Directory) == 0 && strcmp(again.Pattern, p.Pattern) == 0 &&
                again.PairCount == p.PairCount;
    for (uint32_t i = 0; same && i < p.PairCount; ++i)
        same = strcmp(again.Keys[i], p.Keys[i]) == 0 && strcmp(again.Values[i], p.Values[i]) == 0;
    FUZZ_CHECK(same, "the rule written back parses to other fields: %s", written.c_str());
}

// The declared field's value stands in the string as "key=value" ended by
// ';' or the string's end.
void CheckDeclaredField(const char *key, const char *value, const std::string &identification)
{
    if (*value == '\0')
        return;
    std::string field = std::string("=") + value;
    bool stands = false;
    for (size_t at = identification.find(field); !stands && at != std::string::npos;
         at = identification.find(field, at + 1)) {
        size_t end = at + field.size();
        size_t start = identification.rfind(';', at);
        start = start == std::string::npos ? 0 : start + 1;
        stands = (end == identification.size() || identification[end] == ';') &&
                 EqualNoCase(identification.substr(start, at - start).c_str(), key);
    }
    FUZZ_CHECK(stands, "declared %s \"%s\" is not a field of \"%s\"", key, value, identification.c_str());
}

void CheckVerdict(const Wanted &w, const std::string &identification)
{
    Declared d;
    size_t length = identification.size() < IdentificationMax ? identification.size() : IdentificationMax;
    memcpy(d.Text, identification.data(), length);
    d.Text[length] = '\0';
    std::string text = d.Text;
    uint32_t verdict = JudgeCandidate(ImageIdentified, &w, &d);
    CheckDeclaredField("platform", d.Platform, text);
    CheckDeclaredField("type", d.Type, text);
    CheckDeclaredField("version", d.Version, text);
    bool platform = w.Platform == nullptr || EqualNoCase(d.Platform, w.Platform);
    bool type = w.Type == nullptr || EqualNoCase(d.Type, w.Type);
    uint32_t version = 0;
    bool readable = ParseVersion(d.Version, d.Version + strlen(d.Version), &version);
    uint32_t expected = !platform                        ? MORVANE_CANDIDATE_OTHER_PLATFORM
                        : !type                          ? MORVANE_CANDIDATE_OTHER_TYPE
                        : !w.Versioned                   ? MORVANE_CANDIDATE_CHOSEN
                        : !readable                      ? MORVANE_CANDIDATE_NO_VERSION
                        : version < w.Low                ? MORVANE_CANDIDATE_VERSION_BELOW
                        : version > w.High               ? MORVANE_CANDIDATE_VERSION_ABOVE
                                                         : MORVANE_CANDIDATE_CHOSEN;
    FUZZ_CHECK(verdict == expected, "verdict %u, not %u, on \"%s\"", (unsigned)verdict, (unsigned)expected,
               text.c_str());

    // A DLL without a string is chosen only by a rule that asks nothing of it.
    bool asks = w.Platform != nullptr || w.Type != nullptr || w.Versioned;
    FUZZ_CHECK(JudgeCandidate(ImageNoIdentification, &w, &d) ==
                   (asks ? MORVANE_CANDIDATE_NO_IDENTIFICATION : MORVANE_CANDIDATE_CHOSEN),
               "a DLL without an identification string");
    // One whose string is cut declares nothing either, and is told why.
    const struct {
        ImageResult Image;
        uint32_t Verdict;
    } cuts[] = {{ImageCutByLength, MORVANE_CANDIDATE_CUT_BY_LENGTH},
                {ImageCutBySection, MORVANE_CANDIDATE_CUT_BY_SECTION},
                {ImageCutByBound, MORVANE_CANDIDATE_CUT_BY_BOUND}};
    for (const auto &c : cuts)
        FUZZ_CHECK(JudgeCandidate(c.Image, &w, &d) == (asks ? c.Verdict : MORVANE_CANDIDATE_CHOSEN) &&
                       d.Type[0] == '\0' && d.Version[0] == '\0',
                   "a DLL whose string is cut (%d)", (int)c.Image);
    FUZZ_CHECK(JudgeCandidate(ImageNotDll, &w, &d) == MORVANE_CANDIDATE_NOT_DLL &&
                   JudgeCandidate(ImageUnreadable, &w, &d) == MORVANE_CANDIDATE_UNREADABLE,
               "a file that is no DLL, or cannot be read");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<std::string> chunks = Chunks(data, size);
    chunks.resize(3);
    ParsedRule parsed;
    if (!ParseRule(chunks[0].c_str(), &parsed))
        return 0;
    CheckParsed(parsed, chunks[1]);
    Wanted wanted;
    if (!ParseWanted(&parsed, &wanted))
        return 0;
    FUZZ_CHECK(wanted.Platform == RuleValue(&parsed, "platform") && wanted.Type == RuleValue(&parsed, "type") &&
                   wanted.Versioned == (RuleValue(&parsed, "version") != nullptr),
               "what the rule wants is not what it says");
    FUZZ_CHECK(!wanted.Versioned || wanted.Low <= wanted.High, "range %x..%x", (unsigned)wanted.Low,
               (unsigned)wanted.High);
    CheckVerdict(wanted, chunks[2]);
    return 0;
}
