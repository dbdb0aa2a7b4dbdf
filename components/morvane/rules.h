// Binding rules: "lib://" "/" [directory "/"] pattern {";" key "=" value}.
#ifndef MORVANE_RULES_H
#define MORVANE_RULES_H

#include <stdint.h>

#include "morvane.h"

struct ParsedRule {
    char Text[MORVANE_RULE_MAX + 1];  // the rule after "lib://", cut into fields
    const char *Directory;            // "" when the rule names none; '/' turned into '\'
    const char *Pattern;
    uint32_t PairCount;
    const char *Keys[MORVANE_RULE_PAIRS];
    const char *Values[MORVANE_RULE_PAIRS];
};

// 0, or StatusScmBadRule.
uint32_t ParseRule(const char *rule, ParsedRule *parsed);
// The value of a key, matched without regard to letter case; null if absent.
const char *RuleValue(const ParsedRule *parsed, const char *key);

#endif
