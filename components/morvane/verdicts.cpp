#include "verdicts.h"

#include <stdio.h>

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

void FormatTraceStep(const MorvaneTraceStep *step, char *line, size_t size)
{
    switch (step->Step) {
    case MORVANE_STEP_RULE:
        snprintf(line, size, "rule %s", step->Text);
        break;
    case MORVANE_STEP_FOLDER:
        if (step->Verdict == MORVANE_FOLDER_UNREADABLE)
            snprintf(line, size, "folder %s: %s (OS status %lu)", step->Text, VerdictText(step->Step, step->Verdict),
                     (unsigned long)step->Status);
        else
            snprintf(line, size, "folder %s: %s", step->Text, VerdictText(step->Step, step->Verdict));
        break;
    case MORVANE_STEP_CANDIDATE:
        if (step->Type[0] != '\0' || step->Platform[0] != '\0' || step->Version[0] != '\0')
            snprintf(line, size, "candidate %s: %s (platform=%s;type=%s;version=%s)", step->Text,
                     VerdictText(step->Step, step->Verdict), step->Platform, step->Type, step->Version);
        else
            snprintf(line, size, "candidate %s: %s", step->Text, VerdictText(step->Step, step->Verdict));
        break;
    default:
        if (step->Status == 0)
            snprintf(line, size, "result %s", step->Text);
        else
            snprintf(line, size, "result status %lu", (unsigned long)step->Status);
        break;
    }
}
