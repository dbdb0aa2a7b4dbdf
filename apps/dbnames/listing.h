// The listings dbnames prints for people: pure functions from the names
// (texts in the ANSI code page) to the text to print, which is then
// written in one block. For programs, json_text.h.
#ifndef DBNAMES_LISTING_H
#define DBNAMES_LISTING_H

#include <string>
#include <vector>

#include "store_parse.h"

// "local" or "remote".
const char *LocationName(int32_t location);

// One name a line.
std::string NamesText(const std::vector<std::string> &names);
// A heading, then a line a name: name, location, host, information.
std::string LongText(const StoreEntries &entries);
// The name, location, host and information, one a line, labelled.
std::string EntryText(const StoreEntry &entry);

#endif
