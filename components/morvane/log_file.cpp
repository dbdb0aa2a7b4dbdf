#include "log_file.h"

HANDLE OpenLogFile(const wchar_t *path, OwnLine own, DWORD *error)
{
    DWORD ignored = 0;
    if (error == nullptr)
        error = &ignored;
    // Read access too: the file's first line is checked, and a FIFO opened
    // for reading and writing never waits for a partner.
    HANDLE file = CreateFileW(path, GENERIC_READ | FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *error = GetLastError();
        return file;
    }
    DWORD refused = 0;
    if (GetFileType(file) != FILE_TYPE_DISK) {
        refused = ERROR_BAD_FILE_TYPE;
    } else {
        uint8_t head[LogHeadMax];
        DWORD got = 0;
        if (!ReadFile(file, head, sizeof head, &got, nullptr))
            refused = GetLastError();
        else if (got > 0 && !own(head, got))
            refused = ERROR_BAD_FORMAT;
    }
    if (refused != 0) {
        CloseHandle(file);
        *error = refused;
        return INVALID_HANDLE_VALUE;
    }
    return file;
}
