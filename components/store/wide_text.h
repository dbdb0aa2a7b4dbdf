// wide_text.h - conversions at the store's edges: settings are wide text,
// what people read is UTF-8, what crosses the interface is the ANSI code
// page, never with characters substituted.
#ifndef WIDE_TEXT_H
#define WIDE_TEXT_H

#include <string>

std::string Utf8Of(const std::wstring &wide);
// The ANSI text as wide text; false when it is not text of the code page.
bool WideOfAnsi(const char *text, std::wstring *wide);
// The wide text in the ANSI code page; false when a character has no exact
// form there (no best fit: "Ω" never becomes "O").
bool AnsiOf(const std::wstring &wide, std::string *text);

// For a message in the ANSI code page: the text, each character that has no
// exact form there written as \uXXXX.
std::string AnsiForMessage(const std::wstring &wide);

#endif
