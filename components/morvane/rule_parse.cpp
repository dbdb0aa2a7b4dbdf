#include "rule_parse.h"

#include <string.h>

#include "morvane_trace.h"
#include "text.h"

namespace {

const char Scheme[] = "lib://";

bool KeyCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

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
    // For "bin/x*.dll" the directory is "bin" and the pattern "x*.dll". "c:/x.dll" passes with
    // directory "c:", but "c:x.dll" fails on the colon in its pattern.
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
    if (*parsed->Pattern == '\0' || strchr(parsed->Pattern, ':') != nullptr)
        return false;
    // With no separator the whole text is pattern, where wildcards are allowed, so the loop must
    // not run.
    for (char *p = path; p != last && last != nullptr; ++p) {
        if (*p == '*' || *p == '?')
            return false;
        if (*p == '/')
            *p = '\\';
    }
    return true;
}

// Null means the rule had no ';' and succeeds with no pairs. A trailing ';' leaves an empty last
// pair, which has no '=' and fails the rule. Only the first '=' splits, so "a=b=c" gives key "a"
// and value "b=c".
bool SplitPairs(char *pairs, ParsedRule *parsed)
{
    while (pairs != nullptr) {
        char *next = strchr(pairs, ';');
        if (next != nullptr)
            *next++ = '\0';
        char *equals = strchr(pairs, '=');
        if (equals == nullptr || parsed->PairCount == RulePairs)
            return false;
        *equals = '\0';
        // PairCount is raised only after this check, so the lookup sees just the earlier pairs. A
        // key repeated in another letter case is refused as well.
        if (!ValidKey(pairs) || RuleValue(parsed, pairs) != nullptr)
            return false;
        parsed->Keys[parsed->PairCount] = pairs;
        parsed->Values[parsed->PairCount] = equals + 1;
        ++parsed->PairCount;
        pairs = next;
    }
    return true;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = FoldLower(c);
    return (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
}

// Into Platform, Type and Version, which the caller has set to "".
void ParseDeclared(Declared *declared)
{
    // Looser than the rule's pairs: a field without '=' or with another name is passed over, and a
    // repeated name takes its last value.
    char *field = declared->Text;
    while (field != nullptr) {
        char *next = strchr(field, ';');
        if (next != nullptr)
            *next++ = '\0';
        char *equals = strchr(field, '=');
        if (equals != nullptr) {
            *equals = '\0';
            const char *value = equals + 1;
            if (EqualNoCase(field, "platform"))
                declared->Platform = value;
            else if (EqualNoCase(field, "type"))
                declared->Type = value;
            else if (EqualNoCase(field, "version"))
                declared->Version = value;
        }
        field = next;
    }
}

// Only A to Z fold, so the result does not depend on the locale.
char16_t FoldUnit(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? (char16_t)(c - u'A' + u'a') : c;
}

}  // namespace

bool ParseRule(const char *rule, ParsedRule *parsed)
{
    parsed->PairCount = 0;
    parsed->Directory = parsed->Pattern = "";
    if (!StartsNoCase(rule, Scheme))
        return false;
    const char *rest = rule + sizeof Scheme - 1;
    // The part after the scheme starts with "/": a rule names no host.
    if (rest[0] != '/' || strlen(rest) > RuleMax)
        return false;
    // The length checked above includes the leading '/', which is dropped here, so the copy and
    // its NUL fit in Text.
    strcpy(parsed->Text, rest + 1);
    char *pairs = strchr(parsed->Text, ';');
    if (pairs != nullptr)
        *pairs++ = '\0';
    return SplitPath(parsed->Text, parsed) && SplitPairs(pairs, parsed);
}

const char *RuleValue(const ParsedRule *parsed, const char *key)
{
    for (uint32_t i = 0; i < parsed->PairCount; ++i) {
        if (EqualNoCase(parsed->Keys[i], key))
            return parsed->Values[i];
    }
    return nullptr;
}

bool ParseVersion(const char *text, const char *end, uint32_t *value)
{
    uint32_t parts[2] = {0, 0};
    int part = 0;
    int digits = 0;
    for (const char *p = text; p != end; ++p) {
        // A dot counts only once and after a digit, so ".5" and "1.2.3" fail at HexDigit. Four
        // digits at most keep each part within 16 bits: "1.2A" gives 0x0001002A.
        if (*p == '.' && part == 0 && digits > 0) {
            part = 1;
            digits = 0;
            continue;
        }
        int d = HexDigit(*p);
        if (d < 0 || ++digits > 4)
            return false;
        parts[part] = parts[part] << 4 | (uint32_t)d;
    }
    if (part != 1 || digits == 0)
        return false;
    *value = parts[0] << 16 | parts[1];
    return true;
}

bool ParseWanted(const ParsedRule *rule, Wanted *wanted)
{
    // A key with an empty value is not null and is still a demand: "type=" alone rules out a file
    // without an identification string.
    wanted->Platform = RuleValue(rule, "platform");
    wanted->Type = RuleValue(rule, "type");
    const char *range = RuleValue(rule, "version");
    wanted->Versioned = range != nullptr;
    wanted->Low = wanted->High = 0;
    if (range == nullptr)
        return true;
    const char *end = range + strlen(range);
    const char *dots = strstr(range, "..");
    // A single version is a range of one, with High set to Low. "1.0..2.0" gives 0x10000 to
    // 0x20000, both ends included, and an open end such as "1.0.." fails.
    if (dots == nullptr)
        return ParseVersion(range, end, &wanted->Low) && (wanted->High = wanted->Low, true);
    return ParseVersion(range, dots, &wanted->Low) && ParseVersion(dots + 2, end, &wanted->High) &&
           wanted->Low <= wanted->High;
}

uint32_t JudgeCandidate(ImageResult image, const Wanted *wanted, Declared *declared)
{
    declared->Platform = declared->Type = declared->Version = "";
    switch (image) {
    case ImageUnreadable:
        return MORVANE_CANDIDATE_UNREADABLE;
    case ImageNotDll:
        return MORVANE_CANDIDATE_NOT_DLL;
    case ImageNoIdentification:
    case ImageCutByLength:
    case ImageCutBySection:
    case ImageCutByBound:
        if (wanted->Platform == nullptr && wanted->Type == nullptr && !wanted->Versioned)
            return MORVANE_CANDIDATE_CHOSEN;
        return image == ImageCutByLength    ? MORVANE_CANDIDATE_CUT_BY_LENGTH
               : image == ImageCutBySection ? MORVANE_CANDIDATE_CUT_BY_SECTION
               : image == ImageCutByBound   ? MORVANE_CANDIDATE_CUT_BY_BOUND
                                            : MORVANE_CANDIDATE_NO_IDENTIFICATION;
    case ImageIdentified:
        break;
    }
    ParseDeclared(declared);
    if (wanted->Platform != nullptr && !EqualNoCase(declared->Platform, wanted->Platform))
        return MORVANE_CANDIDATE_OTHER_PLATFORM;
    if (wanted->Type != nullptr && !EqualNoCase(declared->Type, wanted->Type))
        return MORVANE_CANDIDATE_OTHER_TYPE;
    if (wanted->Versioned) {
        uint32_t version;
        if (!ParseVersion(declared->Version, declared->Version + strlen(declared->Version), &version))
            return MORVANE_CANDIDATE_NO_VERSION;
        if (version < wanted->Low)
            return MORVANE_CANDIDATE_VERSION_BELOW;
        if (version > wanted->High)
            return MORVANE_CANDIDATE_VERSION_ABOVE;
    }
    return MORVANE_CANDIDATE_CHOSEN;
}

bool PatternMatches(const char16_t *pattern, const char16_t *name)
{
    // Backtracking to the last '*' on a mismatch.
    const char16_t *star = nullptr;
    const char16_t *resume = nullptr;
    while (*name != u'\0') {
        if (*pattern == u'*') {
            star = pattern++;
            resume = name;
        } else if (*pattern == u'?' || (*pattern != u'\0' && FoldUnit(*pattern) == FoldUnit(*name))) {
            ++pattern;
            ++name;
        } else if (star != nullptr) {
            // The last '*' takes one more unit and the rest of the pattern is tried again. With
            // "*ab" and "aab", 'b' fails against the second 'a', the star takes the first 'a', and
            // "ab" then matches. Earlier stars need no retry, since they already left the longest
            // remainder.
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == u'*')
        ++pattern;
    return *pattern == u'\0';
}

// Zero only for identical names, so the order does not depend on how the files were listed.
// "a.dll" comes before "B.dll" by folding; "B.dll" comes before "b.dll" by the second pass, as 'B'
// is the smaller unit.
int CompareCandidateNames(const char16_t *a, const char16_t *b)
{
    const char16_t *x = a;
    const char16_t *y = b;
    for (; *x != u'\0' && FoldUnit(*x) == FoldUnit(*y); ++x, ++y) {
    }
    int folded = (int)FoldUnit(*x) - (int)FoldUnit(*y);
    if (folded != 0)
        return folded;
    for (x = a, y = b; *x != u'\0' && *x == *y; ++x, ++y) {
    }
    return (int)*x - (int)*y;
}
