// The queries on a binding rule: scmVerQueryValue and scmVerQueryInfo,
// over the parser of rule_parse.h.
#include <string.h>

#include "handles.h"
#include "handout.h"
#include "morvane.h"
#include "rule_parse.h"

static_assert(RuleMax == MORVANE_RULE_MAX && RulePairs == MORVANE_RULE_PAIRS, "the rule limits are the header's");

extern "C" uint32_t __stdcall scmVerQueryValue(int32_t handle, const char *rule, const char *key, char **value)
{
    if (value == nullptr)
        return Morvane_StatusScmBadArgument;
    *value = nullptr;
    if (!ServicesHandleValid(handle))
        return Morvane_StatusScmBadHandle;
    if (rule == nullptr || key == nullptr)
        return Morvane_StatusScmBadArgument;
    ParsedRule parsed;
    if (!ParseRule(rule, &parsed))
        return Morvane_StatusScmBadRule;
    const char *found = RuleValue(&parsed, key);
    if (found == nullptr)
        return Morvane_StatusValueAbsent;
    *value = HandOutString(found);
    return *value != nullptr ? 0 : Morvane_StatusScmNoMemory;
}

// One block: the structure, then the rule's fields, each NUL-terminated.
extern "C" uint32_t __stdcall scmVerQueryInfo(int32_t handle, const char *rule, ScmRuleInfo **info)
{
    if (info == nullptr)
        return Morvane_StatusScmBadArgument;
    *info = nullptr;
    if (!ServicesHandleValid(handle))
        return Morvane_StatusScmBadHandle;
    if (rule == nullptr)
        return Morvane_StatusScmBadArgument;
    ParsedRule parsed;
    if (!ParseRule(rule, &parsed))
        return Morvane_StatusScmBadRule;
    ScmRuleInfo *block = (ScmRuleInfo *)HandOut(BlockRuleInfo, sizeof(ScmRuleInfo) + sizeof parsed.Text);
    if (block == nullptr)
        return Morvane_StatusScmNoMemory;
    // The field pointers of the parse point into its Text; the block gets a
    // copy of that text and the same offsets into it.
    char *text = (char *)(block + 1);
    memcpy(text, parsed.Text, sizeof parsed.Text);
    auto moved = [&](const char *p) {
        return (p >= parsed.Text && p < parsed.Text + sizeof parsed.Text) ? text + (p - parsed.Text) : "";
    };
    block->Directory = moved(parsed.Directory);
    block->Pattern = moved(parsed.Pattern);
    block->PairCount = parsed.PairCount;
    for (uint32_t i = 0; i < parsed.PairCount; ++i) {
        block->Pairs[i].Key = moved(parsed.Keys[i]);
        block->Pairs[i].Value = moved(parsed.Values[i]);
    }
    *info = block;
    return 0;
}
