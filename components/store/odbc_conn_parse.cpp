#include "odbc_conn_parse.h"

#include <string.h>

#include <vector>

#include "text.h"

namespace {

const char Mask[] = "***";

// One attribute: [KeyBegin, KeyEnd) its key without the spaces around it,
// [ValueBegin, ValueEnd) its value as written (braces and all), End where
// the next one starts. Open is true when a brace was never closed.
struct Attribute {
    size_t KeyBegin, KeyEnd, ValueBegin, ValueEnd, End;
    bool Open;
    bool HasValue;  // an '=' follows the key
};

bool Space(char c)
{
    return c == ' ' || c == '\t';
}

// The attribute starting at `at`, which is below `length`.
Attribute NextAttribute(const char *text, size_t length, size_t at)
{
    Attribute a;
    a.Open = false;
    a.HasValue = false;
    a.KeyBegin = at;
    while (at < length && text[at] != '=' && text[at] != ';')
        ++at;
    a.KeyEnd = at;
    while (a.KeyBegin < a.KeyEnd && Space(text[a.KeyBegin]))
        ++a.KeyBegin;
    while (a.KeyEnd > a.KeyBegin && Space(text[a.KeyEnd - 1]))
        --a.KeyEnd;
    if (at >= length || text[at] == ';') {  // a key without a value
        a.ValueBegin = a.ValueEnd = at;
        a.End = at < length ? at + 1 : at;
        return a;
    }
    ++at;  // past '='
    a.HasValue = true;
    a.ValueBegin = at;
    size_t first = at;
    while (first < length && Space(text[first]))
        ++first;
    if (first < length && text[first] == '{') {
        // Braced: up to the "}" that is not doubled; ';' inside is data.
        size_t i = first + 1;
        for (;;) {
            if (i >= length) {
                a.Open = true;
                a.ValueEnd = a.End = length;
                return a;
            }
            if (text[i] == '}') {
                if (i + 1 < length && text[i + 1] == '}') {
                    i += 2;
                    continue;
                }
                break;
            }
            ++i;
        }
        at = i + 1;
    }
    while (at < length && text[at] != ';')
        ++at;
    a.ValueEnd = at;
    a.End = at < length ? at + 1 : at;
    return a;
}

bool KeyIs(const char *text, const Attribute &a, const char *key)
{
    size_t n = strlen(key);
    return a.KeyEnd - a.KeyBegin == n && CompareFolded(text + a.KeyBegin, n, key, n) == 0;
}

bool Secret(const char *text, const Attribute &a)
{
    return a.HasValue && (KeyIs(text, a, "pwd") || KeyIs(text, a, "password"));
}

bool NoCaseAt(const std::string &text, size_t at, const char *word)
{
    size_t n = strlen(word);
    return at + n <= text.size() && CompareFolded(text.data() + at, n, word, n) == 0;
}

// Where a URI written in a value ends.
bool UriEnd(char c)
{
    return c == ' ' || c == '\t' || c == ';' || c == '}' || c == '\'' || c == '"';
}

// Every URI in `value`: the password of its user part and of its query.
std::string MaskUris(const std::string &value)
{
    std::string out;
    size_t at = 0;
    for (size_t scheme; (scheme = value.find("://", at)) != std::string::npos;) {
        size_t begin = scheme + 3, end = begin;
        while (end < value.size() && !UriEnd(value[end]))
            ++end;
        out.append(value, at, begin - at);
        // The user part ends at the last '@' before the path: a password
        // holding '@' hides whole.
        size_t path = begin;
        while (path < end && value[path] != '/' && value[path] != '?' && value[path] != '#')
            ++path;
        size_t user = value.rfind('@', path == begin ? begin : path - 1);
        size_t colon = value.find(':', begin);
        size_t from = begin;
        if (user != std::string::npos && user >= begin && user < path && colon < user) {
            out.append(value, begin, colon + 1 - begin).append(Mask);
            from = user;
        }
        // The query's password parameters.
        for (size_t i = from; i < end;) {
            if ((value[i] == '?' || value[i] == '&') && NoCaseAt(value, i + 1, "password=")) {
                out.append(value, from, i + 10 - from).append(Mask);
                i += 10;
                while (i < end && value[i] != '&' && value[i] != '#')
                    ++i;
                from = i;
                continue;
            }
            ++i;
        }
        out.append(value, from, end - from);
        at = end;
    }
    return out.append(value, at, std::string::npos);
}

bool ConninfoSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// libpq's "keyword = value" list: each password keyword's value masked, a
// quoted value ('...', with \ escapes) taken whole. A quote left open hides
// the rest.
std::string MaskConninfo(const std::string &list)
{
    std::string out;
    size_t i = 0, n = list.size();
    while (i < n) {
        size_t start = i;
        while (i < n && ConninfoSpace(list[i]))
            ++i;
        size_t keyBegin = i;
        while (i < n && list[i] != '=' && !ConninfoSpace(list[i]))
            ++i;
        size_t keyEnd = i;
        while (i < n && ConninfoSpace(list[i]))
            ++i;
        if (i >= n || list[i] != '=') {
            out.append(list, start, i - start);
            continue;
        }
        ++i;
        while (i < n && ConninfoSpace(list[i]))
            ++i;
        size_t valueBegin = i;
        bool open = false;
        if (i < n && list[i] == '\'') {
            for (++i;; ++i) {
                if (i >= n) {
                    open = true;
                    break;
                }
                if (list[i] == '\\') {
                    ++i;
                    continue;
                }
                if (list[i] == '\'') {
                    ++i;
                    break;
                }
            }
        } else {
            while (i < n && !ConninfoSpace(list[i]))
                ++i;
        }
        bool secret = keyEnd - keyBegin == 8 && CompareFolded(list.data() + keyBegin, 8, "password", 8) == 0;
        out.append(list, start, valueBegin - start);
        if (secret || open) {
            out.append(Mask);
            if (open)
                break;
        } else {
            out.append(list, valueBegin, i - valueBegin);
        }
    }
    return out;
}

// A value that is not a password attribute's, with what may hide in it
// masked.
std::string MaskValue(const char *text, const Attribute &a)
{
    std::string value(text + a.ValueBegin, a.ValueEnd - a.ValueBegin);
    size_t open = value.find_first_not_of(" \t"), close = value.rfind('}');
    if (open != std::string::npos && value[open] == '{' && close != std::string::npos && close > open) {
        std::string inner = value.substr(open + 1, close - open - 1);
        if (KeyIs(text, a, "pqopt"))
            inner = MaskConninfo(inner);
        return value.substr(0, open + 1) + MaskUris(inner) + value.substr(close);
    }
    if (KeyIs(text, a, "pqopt"))
        value = MaskConninfo(value);
    return MaskUris(value);
}

// Keys that the tested drivers read as one attribute.
const char *const Synonyms[][3] = {
    {"pwd", "password", nullptr},
    {"uid", "user", "username"},
    {"server", "servername", "host"},
    {"database", "dbname", nullptr},
};

// The attribute's key, a synonym as its group's first spelling.
std::string Canonical(const char *text, const Attribute &a)
{
    for (const auto &group : Synonyms) {
        for (const char *key : group) {
            if (key != nullptr && KeyIs(text, a, key))
                return group[0];
        }
    }
    std::string key;
    for (size_t i = a.KeyBegin; i < a.KeyEnd; ++i)
        key += FoldLower(text[i]);
    return key;
}

}  // namespace

namespace {

std::string MaskOnce(const char *text, size_t length)
{
    std::string out;
    out.reserve(length);
    size_t at = 0;
    while (at < length) {
        Attribute a = NextAttribute(text, length, at);
        if (a.Open && !Secret(text, a)) {
            // What the driver makes of an open brace is its own: a secret
            // may hide in it, so none of it is shown.
            out.append(text + at, a.ValueBegin - at).append(Mask);
            break;
        }
        out.append(text + at, a.ValueBegin - at);
        if (Secret(text, a)) {
            out.append(Mask);
            if (a.Open)
                break;
        } else {
            out.append(MaskValue(text, a));
        }
        out.append(text + a.ValueEnd, a.End - a.ValueEnd);
        at = a.End;
    }
    return out;
}

}  // namespace

std::string OdbcMaskSecrets(const char *text, size_t length)
{
    std::string out = MaskOnce(text, length);
    // The nested forms' rules meet at quotes and marks that a mask may move:
    // masked again until nothing changes, the text masks to itself.
    for (int pass = 0; pass < 8; ++pass) {
        std::string again = MaskOnce(out.data(), out.size());
        if (again == out)
            break;
        out.swap(again);
    }
    return out;
}

bool OdbcRepeatedAttribute(const char *text, size_t length, std::string *key)
{
    std::vector<std::string> seen;
    for (size_t at = 0; at < length;) {
        Attribute a = NextAttribute(text, length, at);
        at = a.End;
        if (a.KeyEnd == a.KeyBegin)
            continue;
        std::string canonical = Canonical(text, a);
        for (const std::string &b : seen) {
            if (b == canonical) {
                key->assign(text + a.KeyBegin, a.KeyEnd - a.KeyBegin);
                return true;
            }
        }
        seen.push_back(canonical);
    }
    return false;
}

bool OdbcAttribute(const char *text, size_t length, const char *key, std::string *value)
{
    size_t at = 0;
    while (at < length) {
        Attribute a = NextAttribute(text, length, at);
        at = a.End;
        if (!KeyIs(text, a, key))
            continue;
        size_t b = a.ValueBegin, e = a.ValueEnd;
        while (b < e && Space(text[b]))
            ++b;
        value->clear();
        if (b < e && text[b] == '{') {
            for (size_t i = b + 1; i < e; ++i) {
                if (text[i] == '}') {
                    if (i + 1 < e && text[i + 1] == '}')
                        ++i;
                    else
                        break;
                }
                value->push_back(text[i]);
            }
        } else {
            while (e > b && Space(text[e - 1]))
                --e;
            value->assign(text + b, e - b);
        }
        return true;
    }
    return false;
}

std::string OdbcRepeatedText(const std::string &key)
{
    return "the connection string gives the attribute " + key +
           " more than once, and drivers differ on which one they take: give it once";
}
