// The store as dbnames reaches it through the store library, for what the
// fifteen functions cannot carry: its facts, export and import.
#ifndef DBNAMES_STORE_USE_H
#define DBNAMES_STORE_USE_H

#include <stdint.h>

#include <string>
#include <vector>

#include "name_store.h"

// Opens the store this process would use, as the component chooses it;
// what a database refuses it from then on goes to the event log.
uint32_t OpenProcessStore(NameStore *store);

// The names at `location` (or StoreAnyLocation) with their details, in
// one read of the store this process would use.
uint32_t ListProcessStore(int32_t location, StoreEntries *entries);

// The store's facts, each a line "store: ..." in UTF-8 with its mark;
// the status of opening it, when it does not open, as the first line.
StoreFacts ProcessStoreFacts(std::string *shown);

// UTF-8 text in the ANSI code page, for printing: a character it has no
// place for is "?".
std::string AnsiForPrinting(const std::string &utf8);

// A file to import, read as the store reads its own: false, with `why`
// set, for a file that is not a disk file (a device, a pipe), cannot be
// read or holds more than a store may.
bool ReadImport(const std::string &path, std::string *bytes, std::string *why);

// Writes `text` to a file that must not exist yet, whole or not at all:
// false, with `why` set and no file left, when it cannot.
bool WriteNewFile(const std::string &path, const std::string &text, std::string *why);

#endif
