// dbnames doctor: the whole chain of a call as one list of facts and a
// verdict, rendered one fact a line or as one JSON object.
#ifndef DBNAMES_DOCTOR_H
#define DBNAMES_DOCTOR_H

// 0 when calls work; 1 when they do not bind, or morvane.dll lacks a
// function, or the store or the first call fails.
int Doctor(bool json);

#endif
