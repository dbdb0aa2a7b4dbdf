// What dbnames writes for programs: one line of JSON in UTF-8, keys in a
// fixed order. Pure functions from the program's texts (names in the ANSI
// code page; the doctor's facts in UTF-8) to the line. All of it in one
// file, as the JSON library is the dearest header of the program to build.
#ifndef DBNAMES_JSON_TEXT_H
#define DBNAMES_JSON_TEXT_H

#include <string>
#include <vector>

#include "doctor.h"
#include "store_parse.h"

// ["name",...]
std::string NamesJson(const std::vector<std::string> &names);
// [{"name","location","host","info"},...]
std::string EntriesJson(const StoreEntries &entries);
// {"name","location","host","info"}
std::string EntryJson(const StoreEntry &entry);

// {"facts":[{"part","ok","text","subject","status"},...],"verdict":{...},"exit":N}
std::string DoctorJson(const std::vector<DoctorFact> &facts, const DoctorFact &verdict, int exitCode);

#endif
