/*
 * Converts between UTF-16 and the ANSI code page or UTF-8. Both directions measure first, then
 * size the string and convert into it. Widened serves the three widening functions; AnsiOf accepts
 * only lossless results, and AnsiMarked falls back on it character by character to build the two
 * display forms.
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

namespace {

// A length of -1 means NUL-terminated, and the count then includes the NUL: "ab" gives n = 3, cut
// to 2 at the end. Zero is handled apart because the system call rejects it as an error.
bool Widened(UINT codePage, DWORD flags, const char *text, int length, std::wstring *wide)
{
    wide->clear();
    if (length == 0)
        return true;
    int n = MultiByteToWideChar(codePage, flags, text, length, nullptr, 0);
    if (n <= 0)
        return false;
    wide->resize((size_t)n);
    MultiByteToWideChar(codePage, flags, text, length, &(*wide)[0], n);
    // A text of a given length has no NUL of its own.
    if (length < 0)
        wide->resize((size_t)n - 1);
    return true;
}

}  // namespace

bool WideOfAnsi(const char *text, std::wstring *wide)
{
    return Widened(CP_ACP, MB_ERR_INVALID_CHARS, text, *text == '\0' ? 0 : -1, wide);
}

std::wstring WideOfPath(const char *path)
{
    std::wstring wide;
    Widened(CP_ACP, 0, path, *path == '\0' ? 0 : -1, &wide);
    return wide;
}

std::wstring WideOfUtf8(const std::string &text)
{
    std::wstring wide;
    Widened(CP_UTF8, 0, text.data(), (int)text.size(), &wide);
    return wide;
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
    // The way back stops at the first NUL, so a text with an embedded NUL compares unequal and is
    // refused.
    return !substituted && WideOfAnsi(text->c_str(), &back) && back == wide;
}

namespace {

// The text in the code page, each character without an exact form there
// written by `mark`.
template <typename Mark> std::string AnsiMarked(const std::wstring &wide, Mark mark)
{
    std::string text;
    if (AnsiOf(wide, &text))
        return text;
    // A failed AnsiOf can leave its inexact conversion behind.
    text.clear();
    // Goes by UTF-16 unit, so a surrogate pair is marked twice.
    for (wchar_t c : wide) {
        std::string one;
        if (AnsiOf(std::wstring(1, c), &one))
            text += one;
        else
            mark(c, &text);
    }
    return text;
}

}  // namespace

std::string AnsiForMessage(const std::wstring &wide)
{
    return AnsiMarked(wide, [](wchar_t c, std::string *text) {
        // Holds a backslash, "u", four hex digits and the NUL, 7 bytes; a 16-bit wchar_t never
        // needs more digits.
        char escaped[8];
        wsprintfA(escaped, "\\u%04X", (unsigned)c);
        *text += escaped;
    });
}

std::string AnsiShown(const std::wstring &wide)
{
    return AnsiMarked(wide, [](wchar_t, std::string *text) { *text += '?'; });
}
