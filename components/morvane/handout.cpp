// scmFreeASCIIZ and scmFreeVerQueryInfo, and the list of blocks held out.
#include "handout.h"

#include <windows.h>
#include <string.h>

#include "handles.h"
#include "morvane.h"

namespace {

struct HandOutHeader {
    HandOutHeader *Next;
    HandOutKind Kind;
    size_t Size;
    HMODULE Module;  // let go with the block
    HANDLE File;
};

void LetGo(HMODULE module, HANDLE file)
{
    if (module != nullptr)
        FreeLibrary(module);
    if (file != nullptr)
        CloseHandle(file);
}

SRWLOCK HandOutLock = SRWLOCK_INIT;
// Newest block first; this head and each Next are read and changed only under HandOutLock.
HandOutHeader *HandedOut;

uint32_t Free(int32_t handle, HandOutKind kind, void *block)
{
    // With a bad handle the block stays held out and can still be freed with a valid one.
    if (!ServicesHandleValid(handle))
        return Morvane_StatusScmBadHandle;
    if (block == nullptr)
        return Morvane_StatusScmBadArgument;
    return TakeBack(kind, block) ? 0 : Morvane_StatusScmNotHandedOut;
}

}  // namespace

void *HandOut(HandOutKind kind, size_t size)
{
    HandOutHeader *header =
        (HandOutHeader *)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(HandOutHeader) + size);
    if (header == nullptr)
        return nullptr;
    header->Kind = kind;
    header->Size = size;
    AcquireSRWLockExclusive(&HandOutLock);
    header->Next = HandedOut;
    HandedOut = header;
    ReleaseSRWLockExclusive(&HandOutLock);
    return header + 1;
}

char *HandOutString(const char *text)
{
    size_t size = strlen(text) + 1;
    char *copy = (char *)HandOut(BlockString, size);
    if (copy != nullptr)
        memcpy(copy, text, size);
    return copy;
}

char *HandOutAnswer(const char *path, void *module, void *file)
{
    char *copy = HandOutString(path);
    if (copy == nullptr) {
        LetGo((HMODULE)module, (HANDLE)file);
        return nullptr;
    }
    // Not yet seen by anyone: the caller has the only pointer to it.
    HandOutHeader *header = (HandOutHeader *)copy - 1;
    header->Module = (HMODULE)module;
    header->File = (HANDLE)file;
    return copy;
}

bool TakeBack(HandOutKind kind, void *block)
{
    HandOutHeader *found = nullptr;
    AcquireSRWLockExclusive(&HandOutLock);
    // Compared by address only: the caller's pointer is not read until it
    // is known to be one of ours.
    for (HandOutHeader **link = &HandedOut; *link != nullptr; link = &(*link)->Next) {
        if (*link + 1 == block && (*link)->Kind == kind) {
            found = *link;
            *link = found->Next;
            break;
        }
    }
    ReleaseSRWLockExclusive(&HandOutLock);
    if (found == nullptr)
        return false;
    LetGo(found->Module, found->File);
    HeapFree(GetProcessHeap(), 0, found);
    return true;
}

extern "C" uint32_t __stdcall scmFreeASCIIZ(int32_t handle, char *text)
{
    return Free(handle, BlockString, text);
}

extern "C" uint32_t __stdcall scmFreeVerQueryInfo(int32_t handle, ScmRuleInfo *info)
{
    return Free(handle, BlockRuleInfo, info);
}
