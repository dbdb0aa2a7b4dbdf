// Shows that the hardening the library is built with here really stops a
// write past a buffer: built with the same flags, this program runs itself
// with an input that fits and one that does not, once through a fortified
// string copy and once through a plain loop that only the stack protector
// sees. The runs that fit end normally; the others die on the protector's
// trap before the overflowing function returns.
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

namespace {

__attribute__((noinline)) int FortifiedCopy(const char *text)
{
    char buffer[16];
    strcpy(buffer, text);
    return (int)strlen(buffer);
}

__attribute__((noinline)) int LoopCopy(size_t count)
{
    char buffer[16];
    volatile char *p = buffer;
    for (size_t i = 0; i < count; ++i)
        p[i] = 'x';
    return buffer[0];
}

LONG WINAPI ExitWithCode(EXCEPTION_POINTERS *info)
{
    ExitProcess(info->ExceptionRecord->ExceptionCode);
}

DWORD RunSelf(const std::string &arguments)
{
    char program[MAX_PATH];
    GetModuleFileNameA(nullptr, program, sizeof program);
    std::string command = std::string("\"") + program + "\" " + arguments;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(program, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return ~0u;
    if (WaitForSingleObject(process.hProcess, 30000) != WAIT_OBJECT_0) {
        // A child that hangs is a failure, and must not outlive the test.
        TerminateProcess(process.hProcess, 99);
        WaitForSingleObject(process.hProcess, 5000);
    }
    DWORD code = ~0u;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return code;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc == 3) {
        SetUnhandledExceptionFilter(ExitWithCode);
        if (strcmp(argv[1], "copy") == 0)
            return FortifiedCopy(argv[2]) > 0 ? 0 : 1;
        if (strcmp(argv[1], "loop") == 0)
            return LoopCopy(strtoul(argv[2], nullptr, 10)) == 'x' ? 0 : 1;
        return 2;
    }
    struct Case {
        const char *Arguments;
        DWORD Expected;
    } cases[] = {
        {"copy fifteen-chars", 0},
        {"copy sixteen-characters-or-more-than-that", STATUS_ILLEGAL_INSTRUCTION},
        {"loop 16", 0},
        {"loop 64", STATUS_ILLEGAL_INSTRUCTION},
    };
    int failures = 0;
    for (const Case &c : cases) {
        DWORD code = RunSelf(c.Arguments);
        printf("%-50s exit 0x%08lx (expected 0x%08lx)\n", c.Arguments, (unsigned long)code, (unsigned long)c.Expected);
        failures += code != c.Expected;
    }
    return failures == 0 ? 0 : 1;
}
