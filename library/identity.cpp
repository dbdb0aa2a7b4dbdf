// The identification string: found in the file by a search for "@(#)",
// never read by the library itself. Generated with the version resource
// from one build time.
#include "identity.h"

extern "C" __attribute__((used)) const char Identification[] = QARNITH_IDENTIFICATION;
