// Binding rules, "lib://" "/" [directory "/"] pattern {";" key "=" value},
// and what a rule asks of a candidate: its file name, and the platform,
// type and version its identification string declares. Pure functions of
// their text; no Windows headers.
#ifndef MORVANE_RULE_PARSE_H
#define MORVANE_RULE_PARSE_H

#include <stdint.h>

#include "image_parse.h"

const uint32_t RuleMax = 1023;   // bytes of a rule after "lib://"
const uint32_t RulePairs = 16;   // key=value pairs in one rule

struct ParsedRule {
    char Text[RuleMax + 1];  // the rule after "lib://", cut into fields
    const char *Directory;   // "" when the rule names none; '/' turned into '\'
    const char *Pattern;
    uint32_t PairCount;
    const char *Keys[RulePairs];
    const char *Values[RulePairs];
};

// False when the rule is malformed.
bool ParseRule(const char *rule, ParsedRule *parsed);
// The value of a key, matched without regard to letter case; null if absent.
const char *RuleValue(const ParsedRule *parsed, const char *key);

// "major.minor", each one to four hexadecimal digits, in [text, end), as
// major << 16 | minor; false for anything else.
bool ParseVersion(const char *text, const char *end, uint32_t *value);

// What the rule's platform, type and version keys ask for.
struct Wanted {
    const char *Platform;  // null: any
    const char *Type;      // null: any
    bool Versioned;
    uint32_t Low;
    uint32_t High;
};

// False when the version is neither "low..high" (low <= high) nor one version.
bool ParseWanted(const ParsedRule *rule, Wanted *wanted);

// What a candidate's identification string declares.
struct Declared {
    char Text[IdentificationMax + 1];  // the string, then cut into fields
    const char *Platform;              // "" when it declares none
    const char *Type;
    const char *Version;
};

// The verdict (a MORVANE_CANDIDATE_* of morvane_trace.h) on a candidate
// the image reader said `image` of, its string in declared->Text: the
// headers, the string, then what it declares against what is wanted.
uint32_t JudgeCandidate(ImageResult image, const Wanted *wanted, Declared *declared);

// A file name against a rule's pattern, '*' any run and '?' one unit,
// letters A to Z without regard to case.
bool PatternMatches(const char16_t *pattern, const char16_t *name);

// The order candidates are tried in: folded spelling first, then units.
int CompareCandidateNames(const char16_t *a, const char16_t *b);

#endif
