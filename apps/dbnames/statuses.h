// Every status dbnames can meet, with its name and meaning.
#ifndef DBNAMES_STATUSES_H
#define DBNAMES_STATUSES_H

#include <stdint.h>

#include <string>

struct StatusText {
    unsigned Code;
    const char *Name;
    const char *Meaning;
};

// Never null: a code no table knows reads as StatusUnknown.
const StatusText *DescribeStatus(unsigned code);
// "8120 StatusScmNoMatch: no file matches the binding rule"
std::string StatusLine(unsigned code);
// Whether a call that answered this reached the component: success or one
// of the component's own statuses.
bool BoundStatus(unsigned code);
// Whether the status concerns the store file, which a message then names.
bool StoreStatus(unsigned code);

#endif
