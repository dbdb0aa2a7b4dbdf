// The doctor's facts as one JSON object. A pure function from the facts
// (UTF-8 text, converted from the ANSI code page by the caller) to the
// JSON text: no <windows.h>, so it builds and is fuzzed on the host too.
#ifndef DBNAMES_DOCTOR_JSON_H
#define DBNAMES_DOCTOR_JSON_H

#include <stdint.h>

#include <string>
#include <vector>

// One fact of the doctor's report: the part of the chain it is about, the
// mark, the line that states it, the file or folder it concerns ("" for
// none) and the status it names (HasStatus false for none).
struct DoctorFact {
    std::string Part;
    bool Ok = false;
    std::string Text;
    std::string Subject;
    bool HasStatus = false;
    uint32_t Status = 0;
};

// A JSON string holding the text. Valid UTF-8 decodes to itself; a byte
// that does not begin or continue a UTF-8 sequence becomes U+FFFD, so the
// output is valid JSON whatever it is given.
std::string JsonString(const std::string &utf8);

// {"facts":[{"part","ok","text","subject","status"},...],
//  "verdict":{...the same fields...},"exit":N} on one line.
std::string DoctorJson(const std::vector<DoctorFact> &facts, const DoctorFact &verdict, int exitCode);

#endif
