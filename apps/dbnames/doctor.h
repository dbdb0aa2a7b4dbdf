// dbnames doctor: the whole chain of a call as one list of facts and a
// verdict, rendered one fact a line or as one JSON object.
#ifndef DBNAMES_DOCTOR_H
#define DBNAMES_DOCTOR_H

#include <stdint.h>

#include <string>

// One fact of the report: the part of the chain it is about, the mark, the
// line that states it (UTF-8), the file or folder it concerns ("" for none)
// and the status it names (HasStatus false for none).
struct DoctorFact {
    std::string Part;
    bool Ok = false;
    std::string Text;
    std::string Subject;
    bool HasStatus = false;
    uint32_t Status = 0;
};

// 0 when calls work; 1 when they do not bind, or morvane.dll lacks a
// function, or the store or the first call fails.
int Doctor(bool json);

#endif
