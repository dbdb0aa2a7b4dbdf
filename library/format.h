// The library's own formatting of its messages, in place of the C
// runtime's printf family: the messages need only %s and %ld. A pure
// function of its arguments, with no Windows header: it builds for the
// host as it is, where outside strings are fed to it.
#ifndef QARNITH_LOADER_FORMAT_H
#define QARNITH_LOADER_FORMAT_H

#include <stdarg.h>
#include <stddef.h>

// Formats into `buffer` of `size` bytes (size > 0): cut to size - 1
// characters and always closed by a NUL. Directives: %s (a null string is
// an empty field), %ld (a long, as printf takes it, printed as a signed
// 32-bit number in decimal) and %%; any
// other % is copied as it stands. Returns the number of characters stored.
size_t FormatTextV(char *buffer, size_t size, const char *format, va_list args);

#endif
