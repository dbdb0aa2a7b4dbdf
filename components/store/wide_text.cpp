/*
 * Converts between wide text, UTF-8 and the ANSI code page, mostly by calling the Windows
 * conversion twice: once to learn the size, once to fill a string of that size. AnsiOf uses
 * WideOfAnsi to confirm its result, and AnsiForMessage falls back to AnsiOf one character at a
 * time.
 */
#include "wide_text.h"

#include <windows.h>

std::string Utf8Of(const std::wstring &wide)
{
    if (wide.empty())
        return std::string();
    int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), (int)wide.size(), nullptr, 0, nullptr, nullptr);
    std::string text(n > 0 ? (size_t)n : 0, '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), (int)wide.size(), &text[0], n, nullptr, nullptr);
    return text;
}

bool WideOfAnsi(const char *text, std::wstring *wide)
{
    wide->clear();
    if (*text == '\0')
        return true;
    int n = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
    if (n <= 0)
        return false;
    wide->resize((size_t)n);
    MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text, -1, &(*wide)[0], n);
    // With length -1 the count includes the closing NUL, which is dropped here: "abc" gives n = 4
    // and three characters.
    wide->resize((size_t)n - 1);
    return true;
}

bool AnsiOf(const std::wstring &wide, std::string *text)
{
    text->clear();
    if (wide.empty())
        return true;
    BOOL substituted = FALSE;
    int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), (int)wide.size(), nullptr, 0, nullptr,
                                &substituted);
    if (n <= 0 || substituted)
        return false;
    text->resize((size_t)n);
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), (int)wide.size(), &(*text)[0], n, nullptr,
                        &substituted);
    // A round trip proves it: some code pages map without reporting it.
    std::wstring back;
    // c_str() ends at the first NUL, so wide text with a NUL inside fails this comparison.
    return !substituted && WideOfAnsi(text->c_str(), &back) && back == wide;
}

std::string AnsiForMessage(const std::wstring &wide)
{
    std::string text;
    if (AnsiOf(wide, &text))
        return text;
    // A failed AnsiOf may have left bytes behind.
    text.clear();
    for (wchar_t c : wide) {
        std::string one;
        if (AnsiOf(std::wstring(1, c), &one)) {
            text += one;
        } else {
            // Six characters and the NUL take seven bytes.
            char escaped[8];
            wsprintfA(escaped, "\\u%04X", (unsigned)c);
            text += escaped;
        }
    }
    return text;
}
