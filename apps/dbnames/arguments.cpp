/*
 * Turns the process's wide command line into ANSI strings and stops at the first argument the code
 * page cannot hold exactly. An argument is converted twice, once to measure and once to write, and
 * a failed return or a raised default flag sends it to a character-by-character walk that names
 * the culprit.
 */
#include "arguments.h"

#include <windows.h>
#include <shellapi.h>
#include <stdio.h>

namespace {

// WC_NO_BEST_FIT_CHARS keeps "Ω" from becoming "O"; the used-default flag
// catches what has no place at all. UTF-8 holds everything but a lone
// surrogate, and takes neither.
int Convert(UINT codePage, const wchar_t *text, int units, char *out, int size, BOOL *defaulted)
{
    *defaulted = FALSE;
    if (codePage == CP_UTF8)
        return WideCharToMultiByte(codePage, WC_ERR_INVALID_CHARS, text, units, out, size, nullptr, nullptr);
    return WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, text, units, out, size, nullptr, defaulted);
}

// The first character the code page has no place for, as "U+03A9".
std::string FirstUnmappable(const wchar_t *text, UINT codePage)
{
    for (const wchar_t *p = text; *p != L'\0'; ++p) {
        // A high surrogate followed by a low one goes in as one character of two units; for the
        // last character p[1] is the terminating zero, so the look ahead stays inside the string.
        int units = (*p >= 0xD800 && *p <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) ? 2 : 1;
        char out[8];
        BOOL defaulted = FALSE;
        int n = Convert(codePage, p, units, out, sizeof out, &defaulted);
        if (n == 0 || defaulted) {
            // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200, shown as U+1F600.
            unsigned value = units == 2 ? 0x10000u + ((p[0] - 0xD800u) << 10) + (p[1] - 0xDC00u) : (unsigned)*p;
            char shown[16];
            snprintf(shown, sizeof shown, "U+%04X", value);
            return shown;
        }
        p += units - 1;
    }
    return "?";
}

}  // namespace

bool ReadCommandLine(std::vector<std::string> *args, std::string *why)
{
    int count = 0;
    wchar_t **wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) {
        *why = "the command line cannot be read";
        return false;
    }
    UINT codePage = GetACP();
    bool ok = true;
    for (int i = 0; i < count && ok; ++i) {
        BOOL defaulted = FALSE;
        int size = Convert(codePage, wide[i], -1, nullptr, 0, &defaulted);
        // The -1 makes size count the terminating zero, so an empty argument measures 1 and zero
        // can only mean failure.
        std::string text(size > 0 ? size : 1, '\0');
        if (size > 0)
            Convert(codePage, wide[i], -1, &text[0], size, &defaulted);
        if (size == 0 || defaulted) {
            *why = "argument " + std::to_string(i) + " holds " + FirstUnmappable(wide[i], codePage) +
                   ", which the ANSI code page " + std::to_string(codePage) +
                   " cannot hold; nothing was done, so nothing is stored altered";
            ok = false;
            break;
        }
        text.resize(size - 1);
        args->push_back(text);
    }
    // Both outcomes arrive here, since the argument strings share this one block.
    LocalFree(wide);
    return ok;
}
