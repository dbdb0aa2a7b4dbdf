// The listings dbnames prints: for people, a column per detail, aligned;
// for programs, JSON in UTF-8. Pure functions from the names (texts in the
// ANSI code page) to the text to print, which is then written in one block.
#ifndef DBNAMES_LISTING_H
#define DBNAMES_LISTING_H

#include <string>
#include <vector>

#include "store_parse.h"

// One name a line.
std::string NamesText(const std::vector<std::string> &names);
// A heading, then a line a name: name, location, host, information.
std::string LongText(const StoreEntries &entries);
// The name, location, host and information, one a line, labelled.
std::string EntryText(const StoreEntry &entry);

// ["name",...]
std::string NamesJson(const std::vector<std::string> &names);
// [{"name","location","host","info"},...]
std::string EntriesJson(const StoreEntries &entries);
// {"name","location","host","info"}
std::string EntryJson(const StoreEntry &entry);

#endif
