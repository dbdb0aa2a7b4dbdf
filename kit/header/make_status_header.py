"""Writes the kit's morvane_status.h: the status table of the services
component's header (not shipped: its other declarations are the library's
business), as it is, with the function that names a status from it.

Usage: make_status_header.py --source MORVANE_H --output FILE
Fails, writing nothing, when the source has no such table.
"""
import argparse
import re
import sys

TEMPLATE = '''/* morvane_status.h - the statuses of the services component (morvane.dll),
 * which qarnith.dll passes on to its callers while it binds (8120: no
 * component matches the binding rule). C and C++; standard C headers only.
 * Written by the build from the component's own table. */
#ifndef MORVANE_STATUS_H
#define MORVANE_STATUS_H

#include <stdint.h>

#if defined(__cplusplus) || (defined(__STDC_VERSION__) && __STDC_VERSION__ >= 199901L)
#define MORVANE_STATUS_INLINE inline
#else
#define MORVANE_STATUS_INLINE __inline
#endif

/* code, name, meaning */
%(table)s

/* The name of a status of the table above ("StatusScmNoMatch"), and its
 * meaning through *meaning when that is not null; NULL (and *meaning NULL)
 * for any other value. */
static MORVANE_STATUS_INLINE const char *MorvaneStatusName(uint32_t status, const char **meaning)
{
    const char *name = 0, *text = 0;
    switch (status) {
#define MORVANE_STATUS_CASE(code, symbol, words) \\
    case code:                                   \\
        name = #symbol;                          \\
        text = words;                            \\
        break;
        MORVANE_STATUSES(MORVANE_STATUS_CASE)
#undef MORVANE_STATUS_CASE
    default:
        break;
    }
    if (meaning)
        *meaning = text;
    return name;
}

#endif /* MORVANE_STATUS_H */
'''


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--output", required=True)
    args = parser.parse_args()
    source = open(args.source, encoding="utf-8").read()
    # The #define line and its continuation lines, to the first line that ends without a backslash.
    match = re.search(r"^#define MORVANE_STATUSES\(X\)[^\n]*\\\n(?:[^\n]*\\\n)*[^\n]*\n", source, re.M)
    if not match or "X(" not in match.group(0):
        sys.exit("make_status_header: %s has no MORVANE_STATUSES table" % args.source)
    with open(args.output, "w", encoding="utf-8") as f:
        f.write(TEMPLATE % {"table": match.group(0).rstrip("\n")})


if __name__ == "__main__":
    main()
