#include "inspection.h"

#include <windows.h>
#include <string.h>

#include <new>

namespace {

const size_t HelpersFrom = 32;  // candidates in a folder; fewer are not worth a thread
const int Helpers = 2;
const LONG Ahead = 32;  // paths the helpers may start past the one waited for
const LONG Busy = -2;   // Claim: nothing to start until the caller moves on
const LONG None = -1;   // Claim: nothing left to start

struct Slot {
    volatile LONG Done;
    ImageResult Result;
    char *Identification;  // when identified; null when it could not be kept
};

}  // namespace

struct Inspection {
    volatile LONG References;
    volatile LONG Next;     // the first path not yet started
    volatile LONG Waited;   // the path the caller waits for
    volatile LONG Stopped;
    volatile LONG Waiting;  // the caller waits on Finished
    LONG Count;
    HANDLE Finished;  // set by a helper that finishes a path while the caller waits
    std::vector<std::string> Paths;
    std::vector<Slot> Slots;
    ImageScratch Scratch;  // the caller's
};

namespace {

LONG Claim(Inspection *in)
{
    for (;;) {
        LONG next = in->Next;
        if (in->Stopped || next >= in->Count)
            return None;
        if (next >= in->Waited + Ahead)
            return Busy;
        if (InterlockedCompareExchange(&in->Next, next + 1, next) == next)
            return next;
    }
}

void Inspect(Inspection *in, LONG index, ImageScratch *scratch)
{
    Slot &slot = in->Slots[index];
    char identification[IdentificationMax + 1];
    slot.Result = InspectImage(scratch, in->Paths[index].c_str(), identification);
    if (slot.Result == ImageIdentified) {
        size_t size = strlen(identification) + 1;
        slot.Identification = (char *)HeapAlloc(GetProcessHeap(), 0, size);
        if (slot.Identification != nullptr)
            memcpy(slot.Identification, identification, size);
    }
    InterlockedExchange(&slot.Done, 1);
}

void Release(Inspection *in)
{
    if (InterlockedDecrement(&in->References) != 0)
        return;
    for (Slot &slot : in->Slots)
        if (slot.Identification != nullptr)
            HeapFree(GetProcessHeap(), 0, slot.Identification);
    CloseImageScratch(&in->Scratch);
    if (in->Finished != nullptr)
        CloseHandle(in->Finished);
    delete in;
}

// A helper holds a reference on the module as well as on the inspection:
// it may still be finishing a path, or not have started at all (threads
// wait for the loader lock), when the search is over.
DWORD WINAPI Helper(void *context)
{
    Inspection *in = (Inspection *)context;
    ImageScratch scratch;
    OpenImageScratch(&scratch);
    // Without room to read in, a helper would find every path unreadable.
    for (LONG index; scratch.Block != nullptr && (index = Claim(in)) != None;) {
        if (index == Busy) {
            Sleep(1);  // the caller is Ahead paths behind: a millisecond at least
            continue;
        }
        Inspect(in, index, &scratch);
        // Setting an event is a server round trip too: only for a caller
        // that waits. Each side writes its flag, then reads the other's.
        if (in->Waiting)
            SetEvent(in->Finished);
    }
    CloseImageScratch(&scratch);
    Release(in);
    HMODULE module = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       (LPCSTR)(void *)&Helper, &module);
    FreeLibraryAndExitThread(module, 0);
}

void StartHelper(Inspection *in)
{
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, (LPCSTR)(void *)&Helper, &module))
        return;
    InterlockedIncrement(&in->References);
    HANDLE thread = CreateThread(nullptr, 0, Helper, in, 0, nullptr);
    if (thread != nullptr) {
        CloseHandle(thread);
        return;
    }
    InterlockedDecrement(&in->References);
    FreeLibrary(module);
}

}  // namespace

Inspection *StartInspection(const std::vector<std::string> &paths)
{
    Inspection *in = new (std::nothrow) Inspection();
    if (in == nullptr)
        return nullptr;
    in->References = 1;
    in->Count = (LONG)paths.size();
    in->Paths = paths;
    in->Slots.assign(paths.size(), Slot{0, ImageUnreadable, nullptr});
    OpenImageScratch(&in->Scratch);
    if (paths.size() >= HelpersFrom) {
        in->Finished = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        for (int i = 0; i < Helpers && in->Finished != nullptr; ++i)
            StartHelper(in);
    }
    return in;
}

ImageResult InspectionResult(Inspection *in, size_t index, char *identification)
{
    InterlockedExchange(&in->Waited, (LONG)index);
    Slot &slot = in->Slots[index];
    // The caller inspects what no helper has started; it waits only for a
    // path that a running helper has.
    while (!slot.Done) {
        LONG next = Claim(in);
        if (next >= 0) {
            Inspect(in, next, &in->Scratch);
            continue;
        }
        InterlockedExchange(&in->Waiting, 1);
        if (!slot.Done)
            WaitForSingleObject(in->Finished, INFINITE);
        InterlockedExchange(&in->Waiting, 0);
    }
    MemoryBarrier();
    identification[0] = '\0';
    if (slot.Result != ImageIdentified)
        return slot.Result;
    if (slot.Identification == nullptr)
        return InspectImage(&in->Scratch, in->Paths[index].c_str(), identification);
    strcpy(identification, slot.Identification);
    return ImageIdentified;
}

void EndInspection(Inspection *in)
{
    InterlockedExchange(&in->Stopped, 1);
    Release(in);
}
