// How dbnames names a status: "code Name: meaning", from the status tables
// the headers keep, so a test expects what the tables say.
#ifndef QARNITH_TEST_STATUS_LINES_H
#define QARNITH_TEST_STATUS_LINES_H

#include <string>

#include "qarnith.h"

inline std::string LibraryStatusLine(unsigned code)
{
#define LIBRARY_STATUS_LINE(c, name, meaning) \
    if (code == c)                             \
        return std::to_string(c) + " " #name ": " meaning;
    QARNITH_STATUSES(LIBRARY_STATUS_LINE)
#undef LIBRARY_STATUS_LINE
    return "no such status " + std::to_string(code);
}

#endif
