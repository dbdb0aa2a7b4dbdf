// Many threads at once: first calls that race into the bind, and calls
// while bound.
#include "binding_support.h"

namespace {

struct ThreadCall {
    HANDLE Go;
    int Thread;
    int Calls;
    std::vector<std::string> Sent;  // the implementation line of each call
    int Wrong;                      // results that were not the scripted ones
    HMODULE Library;
    volatile LONG *Ready;  // counts the threads waiting at the gate
};

// Each thread cycles through the ordinary exports; its first slot names
// the thread and the call, so every forwarded call can be told apart.
DWORD WINAPI Caller(void *arg)
{
    ThreadCall &t = *(ThreadCall *)arg;
    InterlockedIncrement(t.Ready);
    WaitForSingleObject(t.Go, INFINITE);
    std::vector<const ExportRow *> rows;
    for (const ExportRow &row : Exports) {
        if (!row.Unbinds)
            rows.push_back(&row);
    }
    for (int i = 0; i < t.Calls; ++i) {
        const ExportRow &row = *rows[(t.Thread + i) % rows.size()];
        std::vector<uint32_t> args = ArgumentsFor(row, (uint32_t)t.Thread);
        args[0] = 0x40000000u | ((uint32_t)t.Thread << 16) | (uint32_t)i;
        uint32_t got = CallExport(t.Library, row.Name, args);
        if (got != AtWidth(row, FixtureState()->Impl.Result[row.Index]))
            ++t.Wrong;
        t.Sent.push_back(ImplLine(row, args));
    }
    return 0;
}

// Starts `threads` callers together and waits for them all.
std::vector<ThreadCall> RunTogether(HMODULE library, int threads, int calls)
{
    for (const ExportRow &row : Exports)
        FixtureState()->Impl.Result[row.Index] = 0x7F000000u | ((uint32_t)row.Index << 12) | 0x0ABCu;
    HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::vector<ThreadCall> work(threads);
    std::vector<HANDLE> handles;
    volatile LONG ready = 0;
    for (int t = 0; t < threads; ++t) {
        work[t] = ThreadCall{go, t, calls, {}, 0, library, &ready};
        handles.push_back(CreateThread(nullptr, 0, Caller, &work[t], 0, nullptr));
    }
    while (ready < threads)
        Sleep(1);
    Sleep(5);  // the last one counted in may not be waiting yet
    SetEvent(go);
    WaitForMultipleObjects((DWORD)handles.size(), handles.data(), TRUE, INFINITE);
    for (HANDLE h : handles)
        CloseHandle(h);
    CloseHandle(go);
    return work;
}

void ExpectEveryCallForwardedOnce(const std::vector<ThreadCall> &work, const LinesOf &lines)
{
    size_t sent = 0;
    for (const ThreadCall &t : work) {
        EXPECT_EQ(t.Wrong, 0) << "thread " << t.Thread;
        for (const std::string &line : t.Sent)
            EXPECT_EQ(Count(lines, line), 1u) << line;
        sent += t.Sent.size();
    }
    EXPECT_EQ(CountPrefix(lines, AnyImplCall), sent);
}

// One bootstrap, one interface handle, one load and one resolution,
// however many first calls arrive together; every call is forwarded.
TEST_F(LibraryTest, BindingFirstCallsFromManyThreadsBindOnce)
{
    std::vector<ThreadCall> work = RunTogether(Library, 16, 3);
    std::string log = TakeLog();
    LinesOf lines = Lines(log);
    EXPECT_EQ(Count(lines, ServicesLoad()), 1u);
    EXPECT_EQ(Count(lines, StartLine(-1)), 1u);
    EXPECT_EQ(Count(lines, StartLine(-2)), 1u);
    EXPECT_EQ(CountPrefix(lines, CALLED(scmStart)), 2u);
    EXPECT_EQ(Count(lines, LoadLibraryLine(ImplPath(ImplVariant::full))), 1u);
    EXPECT_EQ(CountPrefix(lines, GetProcAddressPrefix("dbimpl.dll")), 15u);
    EXPECT_EQ(CountPrefix(lines, CALLED(scmEventLogWriteTextV)), 0u);
    ExpectEveryCallForwardedOnce(work, lines);
}

// Bound: calls from many threads at once all go straight through.
TEST_F(LibraryTest, BindingBoundCallsFromManyThreadsAllSucceed)
{
    ASSERT_EQ(CallExport(Library, "SQLGetCountDatabaseNames", {1}), 0u);
    TakeLog();
    std::vector<ThreadCall> work = RunTogether(Library, 8, 150);
    LinesOf lines = Lines(TakeLog());
    ExpectEveryCallForwardedOnce(work, lines);
    EXPECT_EQ(lines.size(), 8u * 150u) << "something besides the forwarded calls ran";
}

}  // namespace
