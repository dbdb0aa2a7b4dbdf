// ASCII case folding: the letters A to Z and a to z only, whatever the code
// page, as every match of the library's names and codes is made. Pure.
#ifndef QARNITH_LOADER_ASCII_H
#define QARNITH_LOADER_ASCII_H

inline char FoldUpper(char c)
{
    return (c >= 'a' && c <= 'z') ? (char)(c - 'a' + 'A') : c;
}

#endif
