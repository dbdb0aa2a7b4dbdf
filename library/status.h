// Status codes for the library's own sources: the public set, plus the
// helper every caller uses to test a 32-bit status.
#ifndef QARNITH_STATUS_H
#define QARNITH_STATUS_H

#include "qarnith.h"

typedef uint32_t Status;  // a 32-bit status; its low 16 bits are the code

inline bool Failed(Status s) { return (s & 0xFFFFu) != 0; }
inline uint32_t Low16(Status s) { return s & 0xFFFFu; }

#endif
