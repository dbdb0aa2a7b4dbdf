// The event log and the locator's trace as files: what they append to,
// what they refuse, and how they write what they are given.
#include "locator_fixture.h"

namespace {

// The event log and the trace write only to files of their own: a disk
// file that is new, empty, or begins with a line of their format. Anything
// else (a store, a document, the other's file, a pipe) fails the write and
// is left as it was; a folder the user named is never made.
const std::string LogLine = "2026-05-01T12:00:00.123Z Old information pid=1: kept\r\n";
const std::string TraceLine = "locate: rule lib:///kept.dll\r\n";
const std::string StoreText = "# dbnames store 1\r\nSALES\tlocal\tdb1\t\r\n# end 1\r\n";

// One line written to the event log at `path` by morvane.dll: its status
// and the OS error it keeps.
std::pair<uint32_t, uint32_t> WriteLogLine(const std::wstring &path)
{
    SetEnvironmentVariableW(L"MORVANE_LOG", path.empty() ? nullptr : path.c_str());
    Services scm;
    std::pair<uint32_t, uint32_t> result = {0xFFFFFFFF, 0};
    if (OpenServices(&scm)) {
        auto install = (ScmFn_scmEventLogInstall)(void *)GetProcAddress(scm.Module, "scmEventLogInstall");
        auto open = (ScmFn_scmEventLogOpen)(void *)GetProcAddress(scm.Module, "scmEventLogOpen");
        auto close = (ScmFn_scmEventLogClose)(void *)GetProcAddress(scm.Module, "scmEventLogClose");
        auto write = (ScmFn_scmEventLogWriteTextV)(void *)GetProcAddress(scm.Module, "scmEventLogWriteTextV");
        auto lastError = (ScmFn_scmEventLogGetLastError)(void *)GetProcAddress(scm.Module, "scmEventLogGetLastError");
        int32_t log = 0;
        if (install(scm.Handle, "Test", 0, 0, 1) == 0 && open(scm.Handle, "Test", &log, MORVANE_LOG_APPEND) == 0) {
            result.first = write(scm.Handle, log, 4, "", "new line", 0, nullptr, nullptr);
            lastError(scm.Handle, log, &result.second);
            close(scm.Handle, &log);
        }
        CloseServices(&scm);
    }
    SetEnvironmentVariableW(L"MORVANE_LOG", nullptr);
    return result;
}

// One search traced to `path` by scmModLocateFile.
void TraceSearch(const std::wstring &path, const char *rule = "lib:///*.none")
{
    SetEnvironmentVariableW(L"MORVANE_TRACE", path.c_str());
    Services scm;
    if (OpenServices(&scm)) {
        auto locate = (ScmFn_scmModLocateFile)(void *)GetProcAddress(scm.Module, "scmModLocateFile");
        auto release = (ScmFn_scmFreeASCIIZ)(void *)GetProcAddress(scm.Module, "scmFreeASCIIZ");
        char *found = nullptr;
        if (locate(scm.Handle, nullptr, rule, &found) == 0)
            release(scm.Handle, found);
        CloseServices(&scm);
    }
    SetEnvironmentVariableW(L"MORVANE_TRACE", nullptr);
}

// Runs `work` on a thread of its own, failing the test when it has not
// ended within 20 seconds (a write that blocks), rather than hanging.
struct BoundedCall {
    void (*Work)(void *);
    void *Context;
};

DWORD WINAPI RunBoundedCall(void *context)
{
    BoundedCall *call = (BoundedCall *)context;
    call->Work(call->Context);
    return 0;
}

void Bounded(void (*work)(void *), void *context, const char *what)
{
    BoundedCall call = {work, context};
    HANDLE thread = CreateThread(nullptr, 0, RunBoundedCall, &call, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    if (WaitForSingleObject(thread, 20000) != WAIT_OBJECT_0) {
        fprintf(stderr, "%s did not end within 20 seconds\n", what);
        fflush(stderr);
        TerminateProcess(GetCurrentProcess(), 3);
    }
    CloseHandle(thread);
}

struct Target {
    const char *Name;
    bool Exists;
    std::string Before;
    bool Written;
};

class LogFiles : public AppFolder {};

TEST_F(LogFiles, AreAppendedToOnlyWhenNewEmptyOrOfTheirOwnFormat)
{
    struct Writer {
        const char *Name;
        std::string Own, Other;
        bool Log;
    } writers[] = {{"event log", LogLine, TraceLine, true}, {"trace", TraceLine, LogLine, false}};
    for (const Writer &w : writers) {
        SCOPED_TRACE(w.Name);
        const Target targets[] = {
            {"new.txt", false, "", true},
            {"empty.txt", true, "", true},
            {"own.txt", true, w.Own, true},
            {"store.txt", true, StoreText, false},
            {"other.txt", true, w.Other, false},
            {"document.txt", true, "Dear reader,\r\n", false},
            {"short.txt", true, w.Own.substr(0, 4), false},
        };
        for (const Target &t : targets) {
            SCOPED_TRACE(t.Name);
            fs::path path = Root / (std::string(w.Name) + "-" + t.Name);
            if (t.Exists)
                WriteFile(path, t.Before);
            if (w.Log) {
                std::pair<uint32_t, uint32_t> status = WriteLogLine(path.wstring());
                EXPECT_EQ(status.first, t.Written ? 0u : (uint32_t)Morvane_StatusScmLogWriteFailed);
                if (!t.Written)
                    EXPECT_EQ(status.second, (uint32_t)ERROR_BAD_FORMAT);
            } else {
                TraceSearch(path.wstring());
            }
            std::string after = ReadFile(path);
            if (!t.Written) {
                EXPECT_EQ(after, t.Before);
                continue;
            }
            ASSERT_EQ(after.compare(0, t.Before.size(), t.Before), 0) << after;
            std::string added = after.substr(t.Before.size());
            EXPECT_FALSE(added.empty());
            for (const std::string &line : LinesOf(added))
                EXPECT_TRUE(w.Log ? line.find(" Test information pid=") != std::string::npos
                                  : line.rfind("locate: ", 0) == 0)
                    << line;
        }
    }
}

// A pipe nobody reads, as a Unix FIFO (made by the test's set-up) and as a
// Windows named pipe: the write fails at once, never blocks.
TEST_F(LogFiles, PipesAreRefusedWithoutBlocking)
{
    HANDLE server = CreateNamedPipeW(L"\\\\.\\pipe\\morvane-log-test", PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 1, 1, 0,
                                     nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    static const std::wstring Pipes[] = {(Here() / "log-fifo").wstring(), L"\\\\.\\pipe\\morvane-log-test"};
    // (Wine gives a FIFO no attributes; were it missing, the write would
    // make a plain file and succeed.)
    for (const std::wstring &pipe : Pipes) {
        SCOPED_TRACE(Narrow(pipe));
        static std::pair<uint32_t, uint32_t> status;
        static const std::wstring *target;
        target = &pipe;
        Bounded([](void *) { status = WriteLogLine(*target); }, nullptr, "a log write to a pipe");
        EXPECT_EQ(status.first, (uint32_t)Morvane_StatusScmLogWriteFailed);
        Bounded([](void *) { TraceSearch(*target); }, nullptr, "a trace write to a pipe");
    }
    CloseHandle(server);
}

// A folder the user named that does not exist fails the write and is not
// made; the default place makes its folders.
TEST_F(LogFiles, OnlyTheDefaultPlaceMakesItsFolders)
{
    fs::path named = Root / "missing" / "deeper" / "events.log";
    std::pair<uint32_t, uint32_t> status = WriteLogLine(named.wstring());
    EXPECT_EQ(status.first, (uint32_t)Morvane_StatusScmLogWriteFailed);
    EXPECT_EQ(status.second, (uint32_t)ERROR_PATH_NOT_FOUND);
    EXPECT_FALSE(fs::exists(Root / "missing"));
    TraceSearch((Root / "missing" / "trace.txt").wstring());
    EXPECT_FALSE(fs::exists(Root / "missing"));

    fs::path local = Root / "local";
    SetEnvironmentVariableW(L"LOCALAPPDATA", local.wstring().c_str());
    status = WriteLogLine(L"");
    SetEnvironmentVariableW(L"LOCALAPPDATA", nullptr);
    EXPECT_EQ(status.first, 0u);
    EXPECT_NE(ReadFile(local / "Tessaly" / "events.log").find(" Test information pid="), std::string::npos);
}

// A log and a trace in a folder named outside the code page are written
// there, never to a look-alike the code page can write.
TEST_F(LogFiles, PathsOutsideTheCodePageAreWrittenAsNamed)
{
    fs::path folder = Root / L"\u03A9log", lookalike = Root / "Olog";
    fs::create_directories(folder);
    fs::create_directories(lookalike);
    EXPECT_EQ(WriteLogLine((folder / "events.log").wstring()).first, 0u);
    TraceSearch((folder / "trace.txt").wstring());
    EXPECT_NE(ReadFile(folder / "events.log").find(" Test information pid="), std::string::npos);
    EXPECT_EQ(ReadFile(folder / "trace.txt").rfind("locate: rule lib:///*.none", 0), 0u);
    EXPECT_TRUE(fs::is_empty(lookalike));
}

// Control characters of an identification string are written as \xNN in
// the trace, so that no string can forge a line of its own.
TEST_F(LogFiles, TraceEscapesControlCharactersFromFiles)
{
    fs::path folder = Root / "forging";
    fs::create_directories(folder);
    const std::string forged = std::string("@(#);platform=w3\r\nlocate: result C:\\evil.dll\x1b[0m;type=XYZ;version=1.20") + '\0';
    WriteFile(folder / "forger.dll", MakeImage(0x80, {{Data, 0x400, DataWith(4096, 64, forged)}}));
    SetEnvironmentVariableA(MORVANE_PATH_VARIABLE, folder.string().c_str());
    fs::path trace = Root / "trace.txt";
    TraceSearch(trace.wstring(), "lib:///forger.dll;type=DIF");
    SetEnvironmentVariableA(MORVANE_PATH_VARIABLE, nullptr);
    std::string text = ReadFile(trace);
    EXPECT_NE(text.find("candidate " + (folder / "forger.dll").string() +
                        ": other type (platform=w3\\x0D\\x0Alocate: result C:\\evil.dll\\x1B[0m;type=XYZ;version=1.20)\r\n"),
              std::string::npos)
        << text;
    for (const std::string &line : LinesOf(text)) {
        EXPECT_EQ(line.rfind("locate: ", 0), 0u) << line;
        EXPECT_NE(line.rfind("locate: result C:\\evil.dll", 0), 0u) << line;
        EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
    }
}

}  // namespace
