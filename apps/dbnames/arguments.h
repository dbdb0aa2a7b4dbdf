// The command line as the user typed it: read as wide text and converted
// to the ANSI code page the components work in, never altered on the way.
#ifndef DBNAMES_ARGUMENTS_H
#define DBNAMES_ARGUMENTS_H

#include <string>
#include <vector>

// False, with `why` set, when an argument holds a character the ANSI code
// page cannot hold (it would be stored as something else).
bool ReadCommandLine(std::vector<std::string> *args, std::string *why);

#endif
