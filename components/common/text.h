/* text.h - text rules both components share: letter case without the
 * locale (only A to Z and a to z fold) and the check of a stored text.
 * C and C++. */
#ifndef COMPONENTS_TEXT_H
#define COMPONENTS_TEXT_H

#include <stdbool.h>
#include <stddef.h>

static inline char FoldLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c;
}

static inline bool EqualNoCase(const char *a, const char *b)
{
    for (; *a != '\0' && FoldLower(*a) == FoldLower(*b); ++a, ++b) {
    }
    return FoldLower(*a) == FoldLower(*b);
}

static inline bool StartsNoCase(const char *text, const char *prefix)
{
    for (; *prefix != '\0'; ++text, ++prefix) {
        if (FoldLower(*text) != FoldLower(*prefix))
            return false;
    }
    return true;
}

/* Folded comparison of two counted texts: <0, 0 or >0. */
static inline int CompareFolded(const char *a, size_t aLength, const char *b, size_t bLength)
{
    size_t n = aLength < bLength ? aLength : bLength;
    for (size_t i = 0; i < n; ++i) {
        int d = (unsigned char)FoldLower(a[i]) - (unsigned char)FoldLower(b[i]);
        if (d != 0)
            return d;
    }
    return aLength < bLength ? -1 : aLength > bLength ? 1 : 0;
}

/* A host, an information text or a log field: at most `max` bytes, no
 * control characters (which would break a line of a text file). */
static inline bool ValidText(const char *text, size_t length, size_t max)
{
    if (length > max)
        return false;
    for (size_t i = 0; i < length; ++i) {
        unsigned char c = (unsigned char)text[i];
        if (c < 0x20 || c == 0x7f)
            return false;
    }
    return true;
}

/* A name: 1 to `max` letters, digits or characters of `punctuation`. */
static inline bool ValidWord(const char *text, const char *punctuation, size_t max)
{
    size_t length = 0;
    for (const char *p = text; *p != '\0'; ++p, ++length) {
        char c = *p;
        bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        for (const char *q = punctuation; !allowed && *q != '\0'; ++q)
            allowed = c == *q;
        if (!allowed || length == max)
            return false;
    }
    return length > 0;
}

#endif
