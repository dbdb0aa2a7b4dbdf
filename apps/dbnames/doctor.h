// dbnames doctor: the whole chain of a call, one fact a line, then a
// verdict; or the same as one JSON object.
#ifndef DBNAMES_DOCTOR_H
#define DBNAMES_DOCTOR_H

// 0 when a first call binds, 1 when it does not.
int Doctor(bool json);

#endif
