// The binding-rule parser, and the queries on a rule: scmVerQueryValue
// and scmVerQueryInfo.
#include "rules.h"

#include <string.h>

#include "handles.h"
#include "handout.h"
#include "text.h"

namespace {

const char Scheme[] = "lib://";

bool KeyCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// An empty key, as in ";=value", is refused, and so is one with a space around it, since nothing
// is trimmed.
bool ValidKey(const char *key)
{
    if (*key == '\0')
        return false;
    for (; *key != '\0'; ++key) {
        if (!KeyCharacter(*key))
            return false;
    }
    return true;
}

// Splits "dir/pattern" at its last separator. Wildcards belong to the
// pattern only, and the pattern names a file, never a drive.
bool SplitPath(char *path, ParsedRule *parsed)
{
    // Either slash separates, and the last one is overwritten with NUL, so directory and pattern
    // become two strings in the same buffer.
    char *last = nullptr;
    for (char *p = path; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\')
            last = p;
    }
    if (last != nullptr) {
        *last = '\0';
        parsed->Directory = path;
        parsed->Pattern = last + 1;
    } else {
        parsed->Directory = "";
        parsed->Pattern = path;
    }
    // A text ending in a separator names no file and fails here.
    if (*parsed->Pattern == '\0' || strchr(parsed->Pattern, ':') != nullptr)
        return false;
    for (char *p = path; p != last && last != nullptr; ++p) {
        if (*p == '*' || *p == '?')
            return false;
        if (*p == '/')
            *p = '\\';
    }
    return true;
}

bool SplitPairs(char *pairs, ParsedRule *parsed)
{
    while (pairs != nullptr) {
        // The next pair is found and cut off before '=' is looked for; otherwise a pair without
        // '=' would borrow the one from its neighbour.
        char *next = strchr(pairs, ';');
        if (next != nullptr)
            *next++ = '\0';
        char *equals = strchr(pairs, '=');
        // The limit is tested before the arrays are written, so a pair beyond MORVANE_RULE_PAIRS
        // fails the rule instead of overrunning them.
        if (equals == nullptr || parsed->PairCount == MORVANE_RULE_PAIRS)
            return false;
        *equals = '\0';
        // Refusing repeats here is what lets RuleValue stop at its first match.
        if (!ValidKey(pairs) || RuleValue(parsed, pairs) != nullptr)
            return false;
        parsed->Keys[parsed->PairCount] = pairs;
        parsed->Values[parsed->PairCount] = equals + 1;
        ++parsed->PairCount;
        pairs = next;
    }
    return true;
}

}  // namespace

// On failure Directory and Pattern may not have been set, so the result is for use only after 0.
// The pointers lead into parsed->Text, and a plain copy of the structure would still point into
// the original.
uint32_t ParseRule(const char *rule, ParsedRule *parsed)
{
    parsed->PairCount = 0;
    if (!StartsNoCase(rule, Scheme))
        return Morvane_StatusScmBadRule;
    const char *rest = rule + sizeof Scheme - 1;
    // The part after the scheme starts with "/": a rule names no host.
    if (rest[0] != '/' || strlen(rest) > MORVANE_RULE_MAX)
        return Morvane_StatusScmBadRule;
    strcpy(parsed->Text, rest + 1);
    // The pairs are cut off before SplitPath runs, so a slash inside a value is not taken for a
    // directory separator.
    char *pairs = strchr(parsed->Text, ';');
    if (pairs != nullptr)
        *pairs++ = '\0';
    if (!SplitPath(parsed->Text, parsed) || !SplitPairs(pairs, parsed))
        return Morvane_StatusScmBadRule;
    return 0;
}

const char *RuleValue(const ParsedRule *parsed, const char *key)
{
    for (uint32_t i = 0; i < parsed->PairCount; ++i) {
        if (EqualNoCase(parsed->Keys[i], key))
            return parsed->Values[i];
    }
    return nullptr;
}

extern "C" uint32_t __stdcall scmVerQueryValue(int32_t handle, const char *rule, const char *key, char **value)
{
    // The output is checked and cleared before the other arguments, so a caller that passes one
    // finds null there after each later failure.
    if (value == nullptr)
        return Morvane_StatusScmBadArgument;
    *value = nullptr;
    if (!ServicesHandleValid(handle))
        return Morvane_StatusScmBadHandle;
    if (rule == nullptr || key == nullptr)
        return Morvane_StatusScmBadArgument;
    ParsedRule parsed;
    uint32_t status = ParseRule(rule, &parsed);
    if (status != 0)
        return status;
    // The value lies in the local parse and cannot be returned as it is. A key present with an
    // empty value is found, and is not reported as absent.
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
    uint32_t status = ParseRule(rule, &parsed);
    if (status != 0)
        return status;
    // Room for the whole of Text, whatever the rule's length, so offsets into the parse are valid
    // in the block as well.
    ScmRuleInfo *block = (ScmRuleInfo *)HandOut(BlockRuleInfo, sizeof(ScmRuleInfo) + sizeof parsed.Text);
    if (block == nullptr)
        return Morvane_StatusScmNoMemory;
    // The field pointers of the parse point into its Text; the block gets a
    // copy of that text and the same offsets into it.
    char *text = (char *)(block + 1);
    // The text holds NULs between its fields, so a string copy would stop after the first one.
    memcpy(text, parsed.Text, sizeof parsed.Text);
    auto moved = [&](const char *p) {
        // For "bin/x.dll;a=1" the offsets are 0 for the directory, 4 for the pattern, 10 for the
        // key and 12 for the value. A rule without a directory points at a literal outside Text
        // and gets "" instead, which outlives this call.
        return (p >= parsed.Text && p < parsed.Text + sizeof parsed.Text) ? text + (p - parsed.Text) : "";
    };
    block->Directory = moved(parsed.Directory);
    block->Pattern = moved(parsed.Pattern);
    block->PairCount = parsed.PairCount;
    // Entries from PairCount on are not filled in here, so a reader must stop at the count.
    for (uint32_t i = 0; i < parsed.PairCount; ++i) {
        block->Pairs[i].Key = moved(parsed.Keys[i]);
        block->Pairs[i].Value = moved(parsed.Values[i]);
    }
    *info = block;
    return 0;
}
