#include "odbc_conn_parse.h"

#include <string.h>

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

}  // namespace

std::string OdbcMaskSecrets(const char *text, size_t length)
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
        if (Secret(text, a)) {
            out.append(text + at, a.ValueBegin - at).append(Mask);
            if (a.Open)
                break;
            out.append(text + a.ValueEnd, a.End - a.ValueEnd);
        } else {
            out.append(text + at, a.End - at);
        }
        at = a.End;
    }
    return out;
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
