// Each change of the store, written to the services component's event log.
#ifndef DBNSAMPLE_AUDIT_H
#define DBNSAMPLE_AUDIT_H

#include <stdint.h>

// Event types of the log.
const uint32_t AuditError = 1;
const uint32_t AuditInformation = 4;

// Best effort: without the services component loaded in the process the
// change stands unlogged.
void Audit(uint32_t type, const char *text);

#endif
