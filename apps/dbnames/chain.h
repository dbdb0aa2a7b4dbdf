// The chain a call goes through, looked at from the program: the library,
// the morvane.dll it would load, the locator's verdicts, the component it
// chooses, the event log and the store. Everything here is found out by
// looking at the files and asking the components, never assumed.
#ifndef DBNAMES_CHAIN_H
#define DBNAMES_CHAIN_H

#include <stdint.h>

#include <string>
#include <vector>

#include "interfaces.h"
#include "morvane_trace.h"

constexpr const char *BindingRule = DBNamesRule;

// A variable of the environment; "" when it is not set (*set false).
std::string Environment(const char *name, bool *set = nullptr);

struct FileFacts {
    std::string Path;            // "" when there is none
    std::string Version;         // the file version "a.b.c.d", or ""
    std::string Identification;  // "", or "@(#);..."
};

// The module loaded in this process under a file name, or an empty path.
FileFacts LoadedModule(const char *name);
FileFacts FileAt(const std::string &path);

// A file found as the library finds morvane.dll: a module already loaded,
// then the program's folder, the DLL directory when one is set, the system
// folder, the Windows folder and the PATH folders; never the current folder.
struct Search {
    std::wstring Path;                  // as found, wide; "" when no folder holds it
    std::string Where;                  // which folder of the order held it
    bool ProgramFolder = false;         // that folder is the program's
    std::vector<std::string> Searched;  // the folders looked in, in order
};

Search SearchAsTheLibrary(const char *fileName);

// The items with `between` between each two.
std::string Joined(const std::vector<std::string> &items, const char *between);

// The folder of a path: up to its last separator, "" when it has none.
std::wstring FolderOf(const std::wstring &path);

// A path as the program names files: in the ANSI code page, its short form
// where a character has no place there.
std::string AnsiPath(const std::wstring &path);

struct ServicesFacts {
    FileFacts File;
    std::string Where;        // which folder of the search order held it
    bool AlreadyLoaded = false;
    bool Loads = false;       // LoadLibrary of it succeeded
    uint32_t LoadError = 0;   // the OS status when it did not
    std::vector<std::string> Missing;   // of its twenty functions, when it loads
    std::vector<std::string> Searched;  // the folders looked in, in order
    std::vector<std::string> Skipped;   // PATH entries never looked in: relative ones
};

// The search the library makes for "morvane.dll".
ServicesFacts FindServices();

struct CandidateFacts {
    std::string Path;
    uint32_t Verdict;
    std::string Platform, Type, Version;
    // A trust policy's refusal (16 to 20): the trust call's or chain's
    // status; another verdict: MORVANE_CANDIDATE_FROM_CACHE when judged on
    // the locator cache's entry.
    uint32_t Status = 0;
    std::string Signer;  // checked by a trust policy: who signed it
};

struct FolderFacts {
    std::string Path;
    uint32_t Verdict;
    uint32_t Error;
};

struct LocateFacts {
    bool Asked = false;      // the services component could be asked at all
    bool Explained = false;  // it has the explaining export
    uint32_t Status = 0;     // of the search
    std::string Chosen;
    std::string Policy;      // the trust policy in force, "" when none
    std::vector<FolderFacts> Folders;
    std::vector<CandidateFacts> Candidates;
};

// Loads the services component found (by its full path), asks it where the
// binding rule leads, and gives it back.
LocateFacts Locate(const ServicesFacts &services);

struct ComponentFacts {
    FileFacts File;
    std::string Platform, Type, Version;  // as its identification declares
    bool Loads = false;
    uint32_t LoadError = 0;
    std::vector<std::string> Missing;  // of the fifteen functions
};

ComponentFacts InspectComponent(const std::string &path);

// The event log: where the services component writes, and whether it can.
struct LogFacts {
    std::string Path;
    bool Writable = false;
    std::string Why;  // when not writable, or how it would be made
};

LogFacts InspectLog(const ServicesFacts &services);

// The long form (\\?\...) of a path in the ANSI code page, for the wide
// file functions.
std::wstring LongForm(const std::string &path);

// For a failed load (8020): which file did not load, and why, found out by
// making the library's search and the load again.
std::string LoadFailureCause();

// Event-log lines this process wrote since the log had `from` bytes.
std::vector<std::string> LogLinesSince(const std::string &log, uint64_t from);
uint64_t FileSize(const std::string &path);

#endif
