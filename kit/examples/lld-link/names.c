/* The smallest product on qarnith.dll built the MSVC way with clang and
 * lld-link, with no C run-time and no Windows SDK: its own entry point, and
 * the three kernel32 functions it calls declared here, their import
 * library made from kernel32.def. It asks the component for its version
 * and counts the local names. Run it with qarnith.dll and redist/ beside
 * it. Exit code 0 when every call succeeded, else the failing status. */
#include "dbnsample.h"
#include "qarnith.h"

typedef void *Handle;
__declspec(dllimport) Handle __stdcall GetStdHandle(uint32_t which);
__declspec(dllimport) int __stdcall WriteFile(Handle file, const void *data, uint32_t size, uint32_t *written,
                                              void *overlapped);
__declspec(dllimport) void __stdcall ExitProcess(uint32_t code);

static void Say(const char *text)
{
    uint32_t length = 0, written;
    while (text[length] != '\0')
        ++length;
    WriteFile(GetStdHandle((uint32_t)-11), text, length, &written, 0);
}

static void SayNumber(uint32_t value)
{
    char digits[11];
    int at = 10;
    digits[at] = '\0';
    do {
        digits[--at] = (char)('0' + value % 10);
        value /= 10;
    } while (value != 0);
    Say(digits + at);
}

static void Finish(const char *what, QarnithResult r)
{
    if (r != 0) {
        Say(what);
        Say(" answered ");
        SayNumber(QARNITH_STATUS(r));
        Say(": see docs/troubleshooting.md\n");
    }
    ExitProcess(QARNITH_STATUS(r));
}

void __cdecl Start(void)
{
    DBNamesVersion version; /* filled by the component */
    int32_t count = 0;
    QarnithResult r = DBUGetVersion(0, 1, 0x20, (int32_t)sizeof version, &version);
    if (r != 0)
        Finish("DBUGetVersion", r);
    Say("component: ");
    Say(version.Description);
    Say(", interface ");
    Say(version.Text);
    Say("\n");
    r = SQLGetCountDatabaseNames(&count);
    if (QARNITH_STATUS(r) != 0)
        Finish("SQLGetCountDatabaseNames", r);
    SayNumber((uint32_t)count);
    Say(" local names\n");
    DBUStop(0);
    Finish("", 0);
}
