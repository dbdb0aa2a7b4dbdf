// The one setting the library reads, TSLY_DISP_LOAD_ERRS: the list of short
// codes whose failure reports are also shown in a message box. Pure
// functions of the text, with no Windows header: they build for the host
// as they are.
#ifndef QARNITH_LOADER_DISPLAY_LIST_PARSE_H
#define QARNITH_LOADER_DISPLAY_LIST_PARSE_H

// Name of the variable, matched without regard to letter case.
extern const char DisplayErrorsVariable[];

// The value of an environment entry "NAME=value" (NUL-ended) whose NAME is
// `name` in any letter case; null for any other entry.
const char *MatchVariable(const char *entry, const char *name);

// Does `list` name `shortCode` (both NUL-ended; the code not empty), in
// any letter case, anywhere in it? No separator is needed: the list is
// searched as one text.
bool ListNamesCode(const char *list, const char *shortCode);

#endif
