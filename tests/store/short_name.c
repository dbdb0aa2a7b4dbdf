/* Prints the 8.3 short form of a path (UTF-8), as the system makes it;
 * exit code 1 when it has none. The shared-store test spells a store so. */
#include <windows.h>
#include <stdio.h>

int wmain(int argc, wchar_t **argv)
{
    wchar_t shortForm[4096];
    char text[4 * 4096];
    if (argc != 2)
        return 2;
    DWORD length = GetShortPathNameW(argv[1], shortForm, 4096);
    if (length == 0 || length >= 4096)
        return 1;
    if (WideCharToMultiByte(CP_UTF8, 0, shortForm, -1, text, sizeof text, NULL, NULL) == 0)
        return 1;
    puts(text);
    return 0;
}
