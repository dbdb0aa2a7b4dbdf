// Letter case without the locale: only A to Z and a to z fold.
#ifndef MORVANE_TEXT_H
#define MORVANE_TEXT_H

#include <stddef.h>

inline char FoldLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c;
}

inline bool EqualNoCase(const char *a, const char *b)
{
    for (; *a != '\0' && FoldLower(*a) == FoldLower(*b); ++a, ++b) {
    }
    return FoldLower(*a) == FoldLower(*b);
}

inline bool StartsNoCase(const char *text, const char *prefix)
{
    for (; *prefix != '\0'; ++text, ++prefix) {
        if (FoldLower(*text) != FoldLower(*prefix))
            return false;
    }
    return true;
}

// Orders file names as the locator tries them: folded first, then bytes.
inline int CompareNames(const char *a, const char *b)
{
    const char *x = a;
    const char *y = b;
    for (; *x != '\0' && FoldLower(*x) == FoldLower(*y); ++x, ++y) {
    }
    int folded = (unsigned char)FoldLower(*x) - (unsigned char)FoldLower(*y);
    if (folded != 0)
        return folded;
    for (x = a, y = b; *x != '\0' && *x == *y; ++x, ++y) {
    }
    return (unsigned char)*x - (unsigned char)*y;
}

#endif
