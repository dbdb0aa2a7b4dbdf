// Finding a component by its binding rule, with the services component's
// help, and loading it.
#ifndef QARNITH_LOADER_LOCATE_H
#define QARNITH_LOADER_LOCATE_H

#include "records.h"
#include "status.h"

Status LocateAndLoadComponent(ComponentRecord *record, const char *rule);

#endif
