// Each change of the store, written to the services component's event log.
#ifndef DBNSAMPLE_AUDIT_H
#define DBNSAMPLE_AUDIT_H

// Best effort: without the services component the change stands unlogged.
void Audit(const char *text);

#endif
