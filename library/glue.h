// The services component glue: one internal function per services
// function, each loading the component on first use and forwarding to it.
#ifndef QARNITH_SERVICES_GLUE_H
#define QARNITH_SERVICES_GLUE_H

#include <stdint.h>

#include "records.h"
#include "status.h"

#include "interfaces.h"
#include "services_functions.h"

enum ServicesIndex : int16_t {
#define SERVICES_INDEX(index, name, shape, bytes, params, args) ServicesIndex_##name = index,
    SERVICES_FUNCTIONS(SERVICES_INDEX)
#undef SERVICES_INDEX
};

#define SERVICES_DECLARE(index, name, shape, bytes, params, args) Status name SERVICES_GLUE_PARAMS(shape, params);
SERVICES_FUNCTIONS(SERVICES_DECLARE)
#undef SERVICES_DECLARE

extern ComponentRecord ServicesComponent;
extern ImportEntry ServicesImports[ServicesCount + 1];
extern int32_t StartCount;

Status LoadServices(const char *fileName, ComponentRecord *record, ImportEntry *table);
void UnloadServices(ComponentRecord *record);

#endif
