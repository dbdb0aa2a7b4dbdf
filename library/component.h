// Loading, freeing and resolving a component through its record.
#ifndef QARNITH_LOADER_COMPONENT_H
#define QARNITH_LOADER_COMPONENT_H

#include "records.h"
#include "status.h"

Status LoadComponent(ComponentRecord *record, const char *path);
// As LoadComponent, for a bare file name found in the system's search order
// without the current folder (SearchLibrary) and loaded by its full path.
Status LoadSearchedComponent(ComponentRecord *record, const char *fileName);
Status FreeComponent(ComponentRecord *record);
Status ImportSymbol(const ComponentRecord *record, ImportEntry *entry);

// Resolves the entries of a table of `count` functions in order, stopping at
// the terminator (the entry whose Index is `count`); results are ignored.
void ImportTableSymbols(const ComponentRecord *record, ImportEntry *table, int16_t count);

// The end of an interface's load: after a load that succeeded, the table's
// symbols imported; after one that failed, the failure reported in the
// interface's name and short code and the record forgotten. Returns
// `status`.
Status FinishLoad(ComponentRecord *record, ImportEntry *table, int16_t count, Status status, const char *name,
                  const char *code);

#endif
