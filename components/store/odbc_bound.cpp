#include "odbc_bound.h"

#include "odbc_link.h"

namespace {

enum { WatchOurs, WatchInDriver, WatchGivenUp };

struct Job {
    OdbcWatch *Watch;
    void (*Step)(void *);
    void *Context;
    HANDLE Started;
};

void Release(OdbcWatch *watch)
{
    if (InterlockedDecrement(&watch->Holders) == 0) {
        CloseHandle(watch->Done);
        delete watch;
    }
}

// The module this code is in, held by the step's thread: the program may
// unload the component while a thread it gave up on still waits in a
// driver, and that thread comes back here.
HMODULE HeldModule(DWORD flags)
{
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | flags, (LPCWSTR)(void *)&HeldModule, &module);
    return module;
}

DWORD WINAPI StepThread(void *parameter)
{
    Job job = *(Job *)parameter;
    HMODULE module = HeldModule(0);
    SetEvent(job.Started);
    job.Step(job.Context);
    SetEvent(job.Watch->Done);
    Release(job.Watch);
    FreeLibraryAndExitThread(module, 0);
}

}  // namespace

bool OdbcBounded(OdbcLink **given, void (*step)(void *), void *context, const char **call, bool *atCommit)
{
    OdbcLink *link = *given;
    OdbcWatch *watch = new OdbcWatch();
    watch->State = WatchOurs;
    watch->Holders = 2;
    watch->Done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    Job job{watch, step, context, CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    link->Watch = watch;
    HANDLE thread = watch->Done != nullptr && job.Started != nullptr
                        ? CreateThread(nullptr, 0, StepThread, &job, 0, nullptr)
                        : nullptr;
    if (thread == nullptr) {
        // No thread to spare: the step runs here, bounded by the driver's
        // own time-outs alone.
        link->Watch = nullptr;
        if (job.Started != nullptr)
            CloseHandle(job.Started);
        if (watch->Done != nullptr)
            CloseHandle(watch->Done);
        delete watch;
        step(context);
        return true;
    }
    WaitForSingleObject(job.Started, INFINITE);
    CloseHandle(job.Started);
    CloseHandle(thread);
    bool ended = false;
    for (;;) {
        DWORD wait = 100;
        if (watch->State == WatchInDriver) {
            DWORD age = GetTickCount() - (DWORD)watch->Since;
            if (age >= watch->BoundMs) {
                const char *hung = watch->Call;
                bool commit = watch->AtCommit;
                if (InterlockedCompareExchange(&watch->State, WatchGivenUp, WatchInDriver) == WatchInDriver) {
                    *call = hung;
                    *atCommit = commit;
                    break;
                }
                continue;
            }
            wait = watch->BoundMs - age < wait ? watch->BoundMs - age : wait;
        }
        if (WaitForSingleObject(watch->Done, wait) == WAIT_OBJECT_0) {
            ended = true;
            break;
        }
    }
    if (ended)
        link->Watch = nullptr;
    else
        *given = OdbcLinkNew();
    Release(watch);
    return ended;
}

void OdbcEnterDriver(OdbcLink *link, DWORD boundMs, const char *call, bool atCommit)
{
    OdbcWatch *watch = link->Watch;
    if (watch == nullptr)
        return;
    watch->Since = (LONG)GetTickCount();
    watch->BoundMs = boundMs;
    watch->Call = call;
    watch->AtCommit = atCommit;
    InterlockedExchange(&watch->State, WatchInDriver);
}

void OdbcLeaveDriver(OdbcLink *link)
{
    OdbcWatch *watch = link->Watch;
    if (watch == nullptr || InterlockedCompareExchange(&watch->State, WatchOurs, WatchInDriver) != WatchGivenUp)
        return;
    // The caller stopped waiting: the link is this thread's alone, and
    // what called the driver may be gone.
    link->Watch = nullptr;
    OdbcLinkDelete(link);
    Release(watch);
    FreeLibraryAndExitThread(HeldModule(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT), 0);
}
