// file_store.h - what the file store lends to programs that read store
// files of their own (dbnames' import): its bounded reader, so that such a
// file is read by the same rules as the store itself.
#ifndef FILE_STORE_H
#define FILE_STORE_H

#include <stdint.h>

#include <string>

// Why a file could not be read.
struct StoreReadFault {
    bool Opened;       // it was opened, and a read of it failed
    uint32_t OsError;  // the system's error, when it was not opened or a read failed
};

// The whole file, never more than DBN_STORE_SIZE_MAX bytes, whatever the
// file is. 0; StatusDbnStoreUnreachable (its folder or share is not there)
// or StatusDbnStoreReadFailed when it cannot be opened or read;
// StatusDbnStoreCorrupt for what is not a disk file (a device, a pipe);
// StatusDbnStoreTooLarge. `path` is in the long form (\\?\...).
uint32_t ReadStoreBytes(const std::wstring &path, std::string *bytes, StoreReadFault *fault);

#endif
