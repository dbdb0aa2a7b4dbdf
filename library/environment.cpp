#include "environment.h"

#include <windows.h>
#include <string.h>

#include "display_list_parse.h"

namespace {

char *SnapshotValue;  // from the process heap; kept for the library's life

}  // namespace

void TakeEnvironmentSnapshot()
{
    // Read the process's own block: the C runtime's copy can be older than
    // the process environment, and later _putenv calls must not be seen.
    char *block = GetEnvironmentStringsA();
    if (block == nullptr)
        return;
    for (const char *entry = block; *entry != '\0'; entry += strlen(entry) + 1) {
        const char *value = MatchVariable(entry, DisplayErrorsVariable);
        if (value == nullptr)
            continue;
        size_t size = strlen(value) + 1;
        char *copy = (char *)HeapAlloc(GetProcessHeap(), 0, size);
        if (copy != nullptr) {
            memcpy(copy, value, size);
            if (SnapshotValue != nullptr)
                HeapFree(GetProcessHeap(), 0, SnapshotValue);
            SnapshotValue = copy;
        }
        break;
    }
    FreeEnvironmentStringsA(block);
}

const char *DisplayErrorsValue()
{
    return SnapshotValue;
}
