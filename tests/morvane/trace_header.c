/* Built as strict C: the locator's trace header needs nothing but the
 * standard C headers, as a program that includes it from the kit has. */
#include "morvane_trace.h"

uint32_t TraceStepSizeInC(void)
{
    return (uint32_t)sizeof(MorvaneTraceStep);
}

uint32_t CandidateVerdictsInC(void)
{
    return MORVANE_CANDIDATE_COUNT;
}
