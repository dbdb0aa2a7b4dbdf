/* The headers' status-name functions, compiled as the client's language
 * (C89, C99, C++) and run: every row of each table gives back its own name
 * and meaning, any other value NULL for both, and a null meaning pointer
 * is allowed. */
#include <stdio.h>
#include <string.h>

#include "dbnsample.h"
#include "morvane_status.h"
#include "qarnith.h"

static int failures;

static void Expect(const char *what, unsigned code, const char *name, const char *meaning, const char *wantName,
                   const char *wantMeaning)
{
    int same = (name == NULL || wantName == NULL) ? name == wantName : strcmp(name, wantName) == 0;
    same = same && ((meaning == NULL || wantMeaning == NULL) ? meaning == wantMeaning
                                                              : strcmp(meaning, wantMeaning) == 0);
    if (!same) {
        printf("FAIL: %s %u: %s / %s\n", what, code, name ? name : "(null)", meaning ? meaning : "(null)");
        failures++;
    }
}

#define CHECK_ROW(function, code, symbol, words)                                      \
    {                                                                                 \
        const char *meaning = "unset";                                                \
        const char *name = function(code, &meaning);                                  \
        Expect(#function, code, name, meaning, #symbol, words);                       \
        Expect(#function " without meaning", code, function(code, NULL), words, #symbol, words); \
    }
#define CHECK_LIBRARY(code, symbol, words) CHECK_ROW(QarnithStatusName, code, symbol, words)
#define CHECK_SAMPLE(code, symbol, words) CHECK_ROW(DbnSampleStatusName, code, symbol, words)
#define CHECK_SERVICES(code, symbol, words) CHECK_ROW(MorvaneStatusName, code, symbol, words)

int main(void)
{
    /* Values next to and between the tables' rows, and the other table's. */
    static const unsigned notLibrary[] = {1, 8003, 8021, 8101, 8120, 8201, 65534, 65536, 0x10000u + 8020u, 0xFFFFFFFFu};
    static const unsigned notSample[] = {0, 8020, 8200, 8221, 0x10000u + 8201u};
    static const unsigned notServices[] = {0, 8020, 8100, 8105, 8191, 8201, 0x10000u + 8120u};
    unsigned i;
    QARNITH_STATUSES(CHECK_LIBRARY)
    DBNSAMPLE_STATUSES(CHECK_SAMPLE)
    MORVANE_STATUSES(CHECK_SERVICES)
    for (i = 0; i < sizeof notLibrary / sizeof notLibrary[0]; i++) {
        const char *meaning = "unset";
        const char *name = QarnithStatusName(notLibrary[i], &meaning);
        Expect("QarnithStatusName", notLibrary[i], name, meaning, NULL, NULL);
    }
    for (i = 0; i < sizeof notSample / sizeof notSample[0]; i++) {
        const char *meaning = "unset";
        const char *name = DbnSampleStatusName(notSample[i], &meaning);
        Expect("DbnSampleStatusName", notSample[i], name, meaning, NULL, NULL);
    }
    for (i = 0; i < sizeof notServices / sizeof notServices[0]; i++) {
        const char *meaning = "unset";
        const char *name = MorvaneStatusName(notServices[i], &meaning);
        Expect("MorvaneStatusName", notServices[i], name, meaning, NULL, NULL);
    }
    printf("%s\n", failures ? "status names: faults found" : "status names: every row, nothing else");
    return failures != 0;
}
