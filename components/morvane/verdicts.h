// The locator's verdicts as words, for the trace and for programs that
// show the explaining export's steps.
#ifndef MORVANE_VERDICTS_H
#define MORVANE_VERDICTS_H

#include <stddef.h>
#include <stdint.h>

#include "morvane_trace.h"

// A folder's (MORVANE_STEP_FOLDER) or a candidate's verdict; "unknown"
// for a value the table does not hold.
const char *VerdictText(uint32_t step, uint32_t verdict);

// One step as text, without a line end: "folder C:\app: searched".
void FormatTraceStep(const MorvaneTraceStep *step, char *line, size_t size);

#endif
