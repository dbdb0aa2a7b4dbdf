#include "verdicts.h"

#include <stddef.h>
#include <stdio.h>

const char *VerdictText(uint32_t step, uint32_t verdict)
{
#define VERDICT_TEXT(value, name, text) \
    if (verdict == value)               \
        return text;
    // A step of any kind but a folder is looked up among the candidate verdicts.
    if (step == MORVANE_STEP_FOLDER) {
        MORVANE_FOLDER_VERDICTS(VERDICT_TEXT)
    } else {
        MORVANE_CANDIDATE_VERDICTS(VERDICT_TEXT)
    }
#undef VERDICT_TEXT
    return "unknown";
}

namespace {

// Text read from files, shown on one line: control characters as \xNN,
// as the event log writes them, so that no text can start a line of its own.
struct Shown {
    char Text[4 * 1024 + 1];
};

// Bytes from 0x80 up pass unchanged; a text too long for the array is cut without a mark.
Shown Escaped(const char *text)
{
    Shown shown;
    size_t length = 0;
    // Each turn may write four characters and snprintf's NUL, so it starts only with five bytes
    // left: at length 4092 an escape ends at 4096, the last index, which takes the NUL.
    for (; *text != '\0' && length + 5 <= sizeof shown.Text; ++text) {
        unsigned char c = (unsigned char)*text;
        if (c < 0x20 || c == 0x7f)
            length += (size_t)snprintf(shown.Text + length, 5, "\\x%02X", c);
        else
            shown.Text[length++] = (char)c;
    }
    shown.Text[length] = '\0';
    return shown;
}

// What a trust policy found of a candidate: its signer, and the trust
// call's or the chain's status when it was refused. Steps of producers
// older than the signer field carry neither.
void TrustFacts(const MorvaneTraceStep *step, char *line, size_t size, int length)
{
    if (length < 0 || (size_t)length >= size || step->Size < offsetof(MorvaneTraceStep, Signer) + sizeof step->Signer)
        return;
    if (step->Signer != nullptr && step->Signer[0] != '\0') {
        const Shown signer = Escaped(step->Signer);
        length += snprintf(line + length, size - (size_t)length, ", signer %s", signer.Text);
    }
    if (step->Verdict >= MORVANE_CANDIDATE_UNSIGNED && step->Status != 0 && length >= 0 && (size_t)length < size)
        snprintf(line + length, size - (size_t)length, ", status 0x%08lX", (unsigned long)step->Status);
}

}  // namespace

void FormatTraceStep(const MorvaneTraceStep *step, char *line, size_t size)
{
    const Shown text = Escaped(step->Text);
    const char *verdict = VerdictText(step->Step, step->Verdict);
    switch (step->Step) {
    case MORVANE_STEP_RULE:
        snprintf(line, size, "rule %s", text.Text);
        break;
    case MORVANE_STEP_FOLDER:
        if (step->Verdict == MORVANE_FOLDER_UNREADABLE)
            snprintf(line, size, "folder %s: %s (OS status %lu)", text.Text, verdict, (unsigned long)step->Status);
        else
            snprintf(line, size, "folder %s: %s", text.Text, verdict);
        break;
    case MORVANE_STEP_CANDIDATE: {
        int length;
        // Only a rule's verdict can come from the cache; a trust policy's
        // Status is the trust call's answer.
        const char *cached = step->Verdict < MORVANE_CANDIDATE_UNSIGNED && step->Status == MORVANE_CANDIDATE_FROM_CACHE
                                 ? " (from the cache)"
                                 : "";
        if (step->Type[0] != '\0' || step->Platform[0] != '\0' || step->Version[0] != '\0') {
            const Shown platform = Escaped(step->Platform), type = Escaped(step->Type), version = Escaped(step->Version);
            length = snprintf(line, size, "candidate %s: %s (platform=%s;type=%s;version=%s)%s", text.Text, verdict,
                              platform.Text, type.Text, version.Text, cached);
        } else {
            length = snprintf(line, size, "candidate %s: %s%s", text.Text, verdict, cached);
        }
        TrustFacts(step, line, size, length);
        break;
    }
    case MORVANE_STEP_POLICY:
        snprintf(line, size, "trust policy %s", text.Text);
        break;
    default:
        if (step->Status == 0)
            snprintf(line, size, "result %s", text.Text);
        else if (step->Text[0] != '\0')
            snprintf(line, size, "result status %lu (%s)", (unsigned long)step->Status, text.Text);
        else
            snprintf(line, size, "result status %lu", (unsigned long)step->Status);
        break;
    }
}
