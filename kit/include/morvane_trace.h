/* morvane_trace.h - why the locator of morvane.dll chose a file, or none.
 *
 * Self-contained: needs only the standard C headers, builds as C and C++.
 *
 * scmModLocateExplain makes the same search as scmModLocateFile, with the
 * same result, and tells a callback every step of it, in order:
 *   one MORVANE_STEP_RULE       the rule as given;
 *   one MORVANE_STEP_POLICY     when a trust policy is in force: which,
 *     and where each part comes from;
 *   per folder of the search order, one MORVANE_STEP_FOLDER (searched, or
 *     skipped and why), then, when searched, one MORVANE_STEP_CANDIDATE per
 *     file whose name matches the pattern;
 *   one MORVANE_STEP_RESULT     the status, and the path when one was chosen.
 * A rule that cannot be parsed gives the rule and the result only. The
 * texts a step points to live until the callback returns; paths are in the
 * ANSI code page, '?' for what it cannot write. qarnith.dll never
 * calls this function; it is for programs that explain a failed bind.
 *
 * When the environment variable MORVANE_TRACE is set, every
 * scmModLocateFile writes the same steps as text lines: to the file it
 * names (appended while it is new, empty or a trace, the control
 * characters of what files hold written as \xNN), or, when it is "1", to
 * the event log under the source "Locator" with the event type
 * MORVANE_TRACE_EVENT_TYPE ("trace").
 */
#ifndef MORVANE_TRACE_H
#define MORVANE_TRACE_H

#include <stdint.h>

#if defined(_MSC_VER) || defined(__MINGW32__) || defined(_WIN32)
#define MORVANE_TRACE_CALL __stdcall
#else
#define MORVANE_TRACE_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define MORVANE_TRACE_VARIABLE "MORVANE_TRACE"
#define MORVANE_TRACE_SOURCE "Locator"
#define MORVANE_TRACE_EVENT_TYPE 32

enum MorvaneStep {
    MORVANE_STEP_RULE = 1,
    MORVANE_STEP_FOLDER = 2,
    MORVANE_STEP_CANDIDATE = 3,
    MORVANE_STEP_RESULT = 4,
    MORVANE_STEP_POLICY = 5
};

/* What became of a folder: value, name, text. */
#define MORVANE_FOLDER_VERDICTS(X)                            \
    X(0, MORVANE_FOLDER_SEARCHED, "searched")                 \
    X(1, MORVANE_FOLDER_MISSING, "skipped: missing")          \
    X(2, MORVANE_FOLDER_NOT_A_FOLDER, "skipped: not a folder") \
    X(3, MORVANE_FOLDER_UNREADABLE, "skipped: unreadable")    \
    X(4, MORVANE_FOLDER_RELATIVE, "skipped: relative, not searched")

/* What became of a candidate file, in the order the checks are made; a
 * string cut (11 to 13) is judged where no identification string is (3).
 * Only scmModLocateFile loads the file it chose, and then gives 14 when
 * the loaded image does not read as the file did. 16 to 20 are a trust
 * policy's refusals of a candidate the rule would choose. */
#define MORVANE_CANDIDATE_VERDICTS(X)                                                                                \
    X(0, MORVANE_CANDIDATE_CHOSEN, "chosen")                                                                         \
    X(1, MORVANE_CANDIDATE_UNREADABLE, "cannot be read")                                                             \
    X(2, MORVANE_CANDIDATE_NOT_DLL, "not a PE32 i386 DLL")                                                           \
    X(3, MORVANE_CANDIDATE_NO_IDENTIFICATION, "no identification string")                                            \
    X(4, MORVANE_CANDIDATE_OTHER_PLATFORM, "other platform")                                                         \
    X(5, MORVANE_CANDIDATE_OTHER_TYPE, "other type")                                                                 \
    X(6, MORVANE_CANDIDATE_NO_VERSION, "no version it can read")                                                     \
    X(7, MORVANE_CANDIDATE_VERSION_BELOW, "version below the range")                                                 \
    X(8, MORVANE_CANDIDATE_VERSION_ABOVE, "version above the range")                                                 \
    X(9, MORVANE_CANDIDATE_PATH_TOO_LONG, "full path too long")                                                      \
    X(10, MORVANE_CANDIDATE_PATH_NOT_IN_CODE_PAGE, "path not in the code page, no short name")                       \
    X(11, MORVANE_CANDIDATE_CUT_BY_LENGTH, "identification string cut by the 1023-byte limit, declares nothing")     \
    X(12, MORVANE_CANDIDATE_CUT_BY_SECTION, "identification string cut by the end of its section, declares nothing") \
    X(13, MORVANE_CANDIDATE_CUT_BY_BOUND, "identification string cut by the 16 MiB read bound, declares nothing")    \
    X(14, MORVANE_CANDIDATE_CHANGED, "loaded, but not as inspected: changed meanwhile, let go")                      \
    X(16, MORVANE_CANDIDATE_UNSIGNED, "not signed (trust policy)")                                                   \
    X(17, MORVANE_CANDIDATE_CHANGED_AFTER_SIGNING, "changed after signing (trust policy)")                           \
    X(18, MORVANE_CANDIDATE_SIGNATURE_INVALID, "signature not valid (trust policy)")                                 \
    X(19, MORVANE_CANDIDATE_UNTRUSTED_ROOT, "signer's root not trusted (trust policy)")                              \
    X(20, MORVANE_CANDIDATE_PUBLISHER_NOT_NAMED, "publisher not named (trust policy)")

/* A candidate's Status when it was passed over on the locator cache's entry
 * for it, unread (never for a trust policy's refusal: a candidate the rule
 * would choose is always read whole). */
#define MORVANE_CANDIDATE_FROM_CACHE 1

#define MORVANE_TRACE_ENUM(value, name, text) name = value,
enum MorvaneFolderVerdict { MORVANE_FOLDER_VERDICTS(MORVANE_TRACE_ENUM) MORVANE_FOLDER_COUNT };
enum MorvaneCandidateVerdict { MORVANE_CANDIDATE_VERDICTS(MORVANE_TRACE_ENUM) MORVANE_CANDIDATE_COUNT };
#undef MORVANE_TRACE_ENUM

typedef struct MorvaneTraceStep {
    uint32_t Size;     /* sizeof(MorvaneTraceStep): later versions only add fields */
    uint32_t Step;     /* MORVANE_STEP_* */
    uint32_t Verdict;  /* a folder's or a candidate's verdict; 0 otherwise */
    uint32_t Status;   /* RESULT: the search's status; FOLDER unreadable: the OS status;
                          CANDIDATE refused by a trust policy (16 to 20): the trust
                          call's answer, or the chain's error bits for an untrusted
                          root; other CANDIDATE verdicts: MORVANE_CANDIDATE_FROM_CACHE
                          when passed over on the locator cache's entry, unread;
                          0 otherwise */
    const char *Text;  /* RULE: the rule; FOLDER: the folder; CANDIDATE: the file;
                          RESULT: the chosen file's full path, or "";
                          POLICY: the policy in force */
    const char *Platform; /* CANDIDATE: what its identification string declares, */
    const char *Type;     /* or "" when it declares nothing of the kind */
    const char *Version;
    const char *Signer;   /* CANDIDATE checked by a trust policy: the signer's subject
                             name and SHA-256 thumbprint, or ""; POLICY: "" */
} MorvaneTraceStep;

typedef void(MORVANE_TRACE_CALL *MorvaneTraceSink)(void *context, const MorvaneTraceStep *step);

/* 0 when a file was chosen, otherwise the status scmModLocateFile would
 * answer (8101, 8102, 8110, 8120, 8121; with 8121 the result's text is the
 * folder). `sink` may be null. */
typedef uint32_t(MORVANE_TRACE_CALL *MorvaneLocateExplainFunction)(int32_t handle, const char *rule,
                                                                  MorvaneTraceSink sink, void *context);
uint32_t MORVANE_TRACE_CALL scmModLocateExplain(int32_t handle, const char *rule, MorvaneTraceSink sink,
                                                void *context);

#ifdef __cplusplus
}
#endif

#endif /* MORVANE_TRACE_H */
