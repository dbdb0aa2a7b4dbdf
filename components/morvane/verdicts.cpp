#include "verdicts.h"

#include "morvane_trace.h"

const char *VerdictText(uint32_t step, uint32_t verdict)
{
#define VERDICT_TEXT(value, name, text) \
    if (verdict == value)               \
        return text;
    if (step == MORVANE_STEP_FOLDER) {
        MORVANE_FOLDER_VERDICTS(VERDICT_TEXT)
    } else {
        MORVANE_CANDIDATE_VERDICTS(VERDICT_TEXT)
    }
#undef VERDICT_TEXT
    return "unknown";
}
