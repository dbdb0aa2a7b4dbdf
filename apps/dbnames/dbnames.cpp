// dbnames: the database names of the sample component, from the command
// line, through qarnith.dll. Every failure prints its status number, name
// and meaning; the exit code is 0 for success, 1 for a failed operation
// and 2 for a command line that could not be understood.
#include <windows.h>
#include <errno.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "arguments.h"
#include "command_line.h"
#include "component_files.h"
#include "chain.h"
#include "dbnsample.h"
#include "doctor.h"
#include "library_load.h"
#include "json_text.h"
#include "listing.h"
#include "morvane.h"
#include "program_log.h"
#include "qarnith.h"
#include "statuses.h"
#include "store_use.h"
#include "verdicts.h"
#include "wide_text.h"

namespace {

// These are declared ahead because the table below holds their addresses, while HelpCommand in
// turn reads the table.
int ListCommand(const Args &);
int CountCommand(const Args &);
int AddCommand(const Args &);
int DropCommand(const Args &);
int RenameCommand(const Args &);
int InfoCommand(const Args &);
int SetInfoCommand(const Args &);
int HostCommand(const Args &);
int ExportCommand(const Args &);
int ImportCommand(const Args &);
int VersionCommand(const Args &);
int DoctorCommand(const Args &);
int HelpCommand(const Args &);

int ProgramVersions(const Args &);

const Command Commands[] = {
    {"list [--remote] [--long] [--json]", "the local (or remote) database names; --long with their details",
     ListCommand, true},
    {"count [--remote]", "how many there are", CountCommand, true},
    {"add NAME [--remote] [--host HOST] [--info TEXT]", "add a database name; --host defaults to localhost",
     AddCommand, true},
    {"drop NAME", "drop a database name", DropCommand, true},
    {"rename OLD NEW", "rename a database name", RenameCommand, true},
    {"info NAME [--json]", "its location, host and information text", InfoCommand, true},
    {"set-info NAME TEXT", "replace its information text", SetInfoCommand, true},
    {"host NAME", "its host", HostCommand, true},
    {"export FILE", "write every name to FILE, a new file in the store file's format", ExportCommand, true},
    {"import FILE", "add every name of such a file, all of them or none", ImportCommand, true},
    {"version", "the component's version, the store and the event log", VersionCommand, true},
    {"doctor [--json]", "why a call binds or does not, step by step", DoctorCommand, true},
    {"help [COMMAND]", "this text, or one command's", HelpCommand, true},
    {"--version", "the versions of the program, library and component", ProgramVersions, false},
};

const char Tail[] =
    "  --                                    ends the options: a NAME may then start with --\n"
    "\n"
    "Commands and options may be typed in any letter case; /? is --help.\n"
    "A name is 1 to 32 letters, digits or _ - . $, compared without regard to case.\n"
    "The store is the one DBNAMES_STORE names: a file, or odbc: and an ODBC connection string;\n"
    "when it is not set, %LOCALAPPDATA%\\" COMPONENT_FOLDER "\\" DBN_STORE_FILE ";\n"
    "the event log, the one MORVANE_LOG names.\n"
    "When a call fails, dbnames doctor shows why.\n";

// The count comes from the array itself, so a new row needs no second edit. HelpCommand must stay
// the function of the help row, since the help options are matched to a row by it.
const CommandTable Table = {Commands, sizeof Commands / sizeof Commands[0], HelpCommand, Tail};

const char ProgramVersion[] = DBNAMES_VERSION;

std::string LogPath()
{
    return InspectLog(FindServices()).Path;
}

// Failures caused by what was typed need no doctor.
bool InputStatus(unsigned code)
{
    return code == Dbn_StatusDbnBadArgument || code == Dbn_StatusDbnBadName || code == Dbn_StatusDbnNameExists ||
           code == Dbn_StatusDbnNotFound || code == Dbn_StatusDbnBadText;
}

// Prints from the general to the particular: the status line, the argument at fault if there is
// one, then the facts of the one part the status points to. It needs args.Of set, as the command's
// name comes from there, and it returns ExitFailed whatever the status, so a caller can return its
// result directly.
int Fail(const Args &args, uint32_t result)
{
    unsigned code = QARNITH_STATUS(result);
    fprintf(stderr, "dbnames %s: %s\n", CommandName(*args.Of).c_str(), StatusLine(code).c_str());
    std::string broken = BrokenArgument(code, args);
    if (!broken.empty())
        fprintf(stderr, "dbnames: %s\n", broken.c_str());
    if (code == StatusLoadFailed) {
        fprintf(stderr, "dbnames: %s\n", LoadFailureCause().c_str());
    } else if (code == Morvane_StatusScmNoMatch) {
        fprintf(stderr, "dbnames: no database-names component of type DIF, version 1.00 to 1.ff, was found "
                        "beside the program or in MORVANE_PATH\n");
        // The near misses, as the locator judged them; files of another
        // type (the library, the services component) are no news.
        for (const CandidateFacts &c : Locate(FindServices()).Candidates) {
            // The type and version text is a temporary string that lives until the fprintf call
            // ends, so its c_str() stays valid for the call. A candidate without a type gets no
            // bracketed part.
            if (c.Verdict != MORVANE_CANDIDATE_OTHER_TYPE)
                fprintf(stderr, "dbnames: passed over %s: %s%s\n", c.Path.c_str(),
                        VerdictText(MORVANE_STEP_CANDIDATE, c.Verdict),
                        c.Type.empty() ? "" : (" (type " + c.Type + ", version " + c.Version + ")").c_str());
        }
    } else if (code == Morvane_StatusScmLogOpenFailed || code == Morvane_StatusScmLogWriteFailed) {
        fprintf(stderr, "dbnames: the event log is %s\n", LogPath().c_str());
    } else if (StoreStatus(code)) {
        // What the store library finds wrong with it, the line at fault
        // among it.
        std::string shown;
        // One call yields both the place of the store, through shown, and the list of facts. Only
        // the facts that failed are printed, so a sound part of the store adds no line here.
        StoreFacts facts = ProcessStoreFacts(&shown);
        fprintf(stderr, "dbnames: the store is %s\n", AnsiForPrinting(shown).c_str());
        for (const StoreFact &f : facts) {
            if (!f.Ok)
                fprintf(stderr, "dbnames: %s\n", AnsiForPrinting(f.Text).c_str());
        }
    }
    if (!InputStatus(code))
        fprintf(stderr, "dbnames: run dbnames doctor to see why\n");
    return ExitFailed;
}

// Gives the binding back while the components are still in place, then
// reports; a failed bind has nothing to give back.
int Finish(const Args &args, uint32_t result, const std::string &done)
{
    // This comes before the failure branch, so a call that bound and then failed gives its binding
    // back too. The caller's result is already computed by then, and whatever the command prints
    // from the component must have been fetched earlier.
    if (BoundStatus(QARNITH_STATUS(result)))
        SQLUnloadDBNames(0);
    if (QARNITH_STATUS(result) != 0)
        return Fail(args, result);
    // Commands that print their own output pass an empty text, which keeps a blank line out of it.
    // The text is built before the outcome is known but shown only on success.
    if (!done.empty())
        printf("%s\n", done.c_str());
    return 0;
}

// The most a text the component hands out can take: a host, an
// information text or a path, and the longest list of names.
const int32_t TextRoom = 64 * 1024;
// Room for the largest number of names, each with its terminating NUL, and one more NUL that
// closes the list. With names of 32 characters an entry takes 33 bytes.
const int32_t ListRoom = DBN_NAMES_MAX * (DBN_NAME_MAX + 1) + 1;

// Fetches a text the component sizes. The first try has room for the
// largest answer, so that it is one call and one read of the store; should
// a buffer still be too small, the size needed comes back and the next try
// has that.
template <typename Get> uint32_t Fetch(Get get, std::vector<char> *out, int32_t size = TextRoom)
{
    // The loop ends on the first status other than "buffer too small", success or failure alike,
    // and hands that status to the caller unchanged.
    for (;;) {
        // At least one byte is allocated and everything is zeroed, so the buffer reads as an empty
        // text, or an empty list, when the call fails without writing. Zeroing again on each pass
        // also removes what a try that was too small left behind.
        out->assign(size > 0 ? size : 1, '\0');
        int32_t room = (int32_t)out->size();
        uint32_t r = get(out->data(), &room);
        if (QARNITH_STATUS(r) != Dbn_StatusDbnBufferTooSmall)
            return r;
        // The get function must have stored the size needed in room. A text needing 70000 bytes
        // does not fit the first 65536, so room comes back as 70000 and the second pass allocates
        // exactly that.
        size = room;
    }
}

uint32_t Names(bool remote, std::vector<char> *list)
{
    // The result is a run of NUL-terminated names closed by an empty one, which is what the loops
    // over it rely on. ListRoom replaces the default size because a full list may need more than a
    // single text.
    return Fetch(
        [&](char *buffer, int32_t *size) {
            return remote ? SQLGetRemoteDatabaseNames(buffer, size) : SQLGetDatabaseNames(buffer, size);
        },
        list, ListRoom);
}

// A name as it is stored, found among both lists; as typed when it is in
// neither (the call that follows then says why).
std::string Stored(const std::string &typed)
{
    // Local names are looked through first, then remote ones, so the remote list is read only when
    // the local one has no match.
    for (bool remote : {false, true}) {
        std::vector<char> list;
        // If either list can't be read, the typed name is returned at once and no status is
        // reported from here; the caller's own operation reports its outcome.
        if (QARNITH_STATUS(Names(remote, &list)) != 0)
            return typed;
        // Each step skips a name and its NUL. For "ab", "cd" and the closing NUL, p stands at
        // offsets 0 and 3 and stops at 6.
        for (const char *p = list.data(); *p != '\0'; p += strlen(p) + 1) {
            // Returning p copies the name into a new string before list is destroyed.
            if (_stricmp(p, typed.c_str()) == 0)
                return p;
        }
    }
    return typed;
}

// One of the component's information items.
uint32_t InfoItem(int32_t item, std::vector<char> *text)
{
    return Fetch(
        [&](char *buffer, int32_t *size) {
            int32_t length = 0;
            // DBUGetInfo reports the length through a separate output, while Fetch expects it in
            // the size it passed in. Copying length to *size joins the two, so a retry gets the
            // right room.
            uint32_t got = DBUGetInfo(0, 1, 0, item, buffer, buffer != nullptr ? *size : 0, &length);
            *size = length;
            return got;
        },
        text);
}

// Set when a block of output could not be written whole.
bool BlockFailed = false;

// Output goes out in one block, straight to the system: a line at a time,
// or the C library's own translation of line ends, would be a write every
// few names. The line ends are made here as text mode makes them.
void Print(const std::string &text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    fflush(stdout);
    HANDLE handle = (HANDLE)_get_osfhandle(_fileno(stdout));
    for (size_t at = 0; at < out.size() && !BlockFailed;) {
        DWORD written = 0;
        DWORD size = (DWORD)std::min<size_t>(out.size() - at, 1u << 24);
        BlockFailed = !WriteFile(handle, out.data() + at, size, &written, nullptr) || written == 0;
        at += written;
    }
}

int ListCommand(const Args &args)
{
    std::vector<char> list;
    int exit = Finish(args, Names(args.Remote, &list), "");
    if (exit != 0)
        return exit;
    if (!args.Long) {
        std::vector<std::string> names;
        for (const char *p = list.data(); *p != '\0'; p += strlen(p) + 1)
            names.push_back(p);
        Print(args.Json ? NamesJson(names) : NamesText(names));
        return 0;
    }
    // The details in one read of the store, as export reads it: through
    // the component they would take a read of the store per name.
    StoreEntries entries;
    uint32_t r = ListProcessStore(args.Remote ? DBN_REMOTE : DBN_LOCAL, &entries);
    if (r != 0)
        return Fail(args, r);
    Print(args.Json ? EntriesJson(entries) : LongText(entries));
    return 0;
}

int CountCommand(const Args &args)
{
    int32_t count = 0;
    uint32_t r = args.Remote ? SQLGetCountRemoteDatabaseNames(&count) : SQLGetCountDatabaseNames(&count);
    if (QARNITH_STATUS(r) == 0)
        printf("%ld\n", (long)count);
    return Finish(args, r, "");
}

// The name goes in as typed, without a lookup through Stored, because it is a new one. Host and
// Info stay null when their options were not given.
int AddCommand(const Args &args)
{
    const std::string &name = args.Positional[0];
    uint32_t r = SQLAddDatabaseName(name.c_str(), args.Host, args.Remote ? DBN_REMOTE : DBN_LOCAL,
                                    args.Info, -1, nullptr);
    return Finish(args, r, "added " + name);
}

// The stored spelling must be looked up before the drop, as afterwards the name is in neither
// list. Typing "sales" for a stored "SALES" therefore reports "dropped SALES".
int DropCommand(const Args &args)
{
    std::string name = Stored(args.Positional[0]);
    return Finish(args, SQLDropDatabaseName(name.c_str()), "dropped " + name);
}

// Only the old name is looked up; the new one is passed and reported exactly as typed.
int RenameCommand(const Args &args)
{
    std::string old = Stored(args.Positional[0]);
    const std::string &fresh = args.Positional[1];
    uint32_t r = SQLRenameDatabase(old.c_str(), fresh.c_str());
    return Finish(args, r, "renamed " + old + " to " + fresh);
}

uint32_t ShowInfo(const std::string &typed, bool hostOnly, bool json)
{
    std::vector<char> host;
    std::vector<char> info;
    int32_t location = 0;
    const char *name = typed.c_str();
    uint32_t r = Fetch(
        [&](char *buffer, int32_t *size) { return SQLGetHostbyDBName(name, buffer, size, &location); }, &host);
    if (QARNITH_STATUS(r) != 0)
        return r;
    if (hostOnly) {
        Print(std::string(host.data()) + "\n");
        return r;
    }
    r = Fetch(
        [&](char *buffer, int32_t *size) {
            return SQLGetDatabaseInfo(name, nullptr, nullptr, buffer, size, nullptr);
        },
        &info);
    if (QARNITH_STATUS(r) == 0) {
        StoreEntry entry = {Stored(typed), location, host.data(), info.data()};
        Print(json ? EntryJson(entry) : EntryText(entry));
    }
    return r;
}

int InfoCommand(const Args &args)
{
    return Finish(args, ShowInfo(args.Positional[0], false, args.Json), "");
}

int HostCommand(const Args &args)
{
    return Finish(args, ShowInfo(args.Positional[0], true, false), "");
}

int SetInfoCommand(const Args &args)
{
    std::string name = Stored(args.Positional[0]);
    uint32_t r = SQLModifyDatabaseInfo(name.c_str(), nullptr, DBN_KEEP, args.Positional[1].c_str(), -1,
                                       nullptr);
    return Finish(args, r, "set the information of " + name);
}

// "1 name", "2 names".
std::string NameCount(size_t count)
{
    return std::to_string(count) + (count == 1 ? " name" : " names");
}

int ExportCommand(const Args &args)
{
    const std::string &file = args.Positional[0];
    StoreEntries entries;
    uint32_t r = ListProcessStore(StoreAnyLocation, &entries);
    if (r != 0)
        return Fail(args, r);
    std::string why;
    if (!WriteNewFile(file, FormatStoreText(entries), &why)) {
        fprintf(stderr, "dbnames export: %s: %s; nothing was written\n", file.c_str(), why.c_str());
        return ExitFailed;
    }
    printf("exported %s to %s\n", NameCount(entries.size()).c_str(), file.c_str());
    return 0;
}

// All or none: the store library adds the names in one transaction, and
// refuses them all when any is there already.
int ImportCommand(const Args &args)
{
    const std::string &file = args.Positional[0];
    std::string bytes, why;
    if (!ReadImport(file, &bytes, &why)) {
        fprintf(stderr, "dbnames import: %s: %s; nothing was imported\n", file.c_str(), why.c_str());
        return ExitFailed;
    }
    StoreEntries entries;
    StoreFault fault;
    uint32_t r = ParseStoreText(bytes.data(), bytes.size(), &entries, &fault);
    if (r != 0) {
        std::string where = fault.Line != 0 ? "line " + std::to_string(fault.Line) + ": " : "";
        fprintf(stderr, "dbnames import: %s is not a store file: %s%s; nothing was imported\n", file.c_str(),
                where.c_str(), fault.Text.c_str());
        return ExitFailed;
    }
    NameStore store;
    std::vector<std::string> conflicts;
    r = OpenProcessStore(&store);
    std::string where;
    if (r == 0) {
        r = store.Kind->AddAll(&store, entries, &conflicts);
        where = AnsiForPrinting(store.Shown);
        CloseStore(&store);
    }
    // A change made without the component is logged as the component logs
    // its own: done as information, refused as an error.
    std::string counted = NameCount(entries.size()) + " from " + file;
    if (r == 0) {
        ProgramLog(ProgramLogInformation, ("imported " + counted + " into the store " + where).c_str());
    } else {
        std::string text = "import of " + counted + " failed: " + std::to_string(r) + " " + DescribeStatus(r)->Name;
        if (r == Dbn_StatusDbnNameExists)
            text += " (" + std::to_string(conflicts.size()) + " of them in the store already)";
        ProgramLog(ProgramLogError, (text + "; store " + (where.empty() ? "(not opened)" : where)).c_str());
    }
    if (r == Dbn_StatusDbnNameExists) {
        fprintf(stderr, "dbnames import: %s\n", StatusLine(r).c_str());
        fprintf(stderr, "dbnames: %s of %s %s in the store already, so none was imported:\n",
                NameCount(conflicts.size()).c_str(), file.c_str(), conflicts.size() == 1 ? "is" : "are");
        for (const std::string &name : conflicts)
            fprintf(stderr, "dbnames: in the store already: %s\n", name.c_str());
        return ExitFailed;
    }
    if (r != 0)
        return Fail(args, r);
    printf("imported %s from %s\n", NameCount(entries.size()).c_str(), file.c_str());
    return 0;
}

int VersionCommand(const Args &args)
{
    DBNamesVersion version;
    uint32_t r = DBUGetVersion(0, 1, 0, sizeof version, &version);
    if (QARNITH_STATUS(r) == 0) {
        printf("component: %s %s\n", version.Description, version.Text);
        std::string shown;
        for (const StoreFact &f : ProcessStoreFacts(&shown))
            printf("%s %s\n", f.Ok ? "[ok]" : "[no]", AnsiForPrinting(f.Text).c_str());
    }
    // The store and log lines appear only when the component answered; otherwise Finish reports
    // the failure alone.
    if (QARNITH_STATUS(r) == 0) {
        LogFacts log = InspectLog(FindServices());
        printf("event log: %s, %s\n", log.Path.c_str(), log.Writable ? "writable" : ("not writable: " + log.Why).c_str());
    }
    return Finish(args, r, "");
}

// Doctor makes and releases its own binding, so its exit code is returned without going through
// Finish.
int DoctorCommand(const Args &args)
{
    return Doctor(args.Json);
}

int HelpCommand(const Args &args)
{
    if (args.Positional.empty()) {
        PrintUsage(Table, stdout);
        // Where that is for this user, as the component will find it.
        std::wstring setting;
        bool isDefault = false;
        if (StoreSettingOfProcess(nullptr, &setting, &isDefault) == 0 && isDefault)
            printf("DBNAMES_STORE is not set here, so the store is %s.\n", AnsiShown(setting).c_str());
        return 0;
    }
    const Command *c = FindCommand(Table, args.Positional[0]);
    if (c == nullptr) {
        fprintf(stderr, "dbnames: no command %s to help with; see dbnames --help\n", args.Positional[0].c_str());
        return ExitUsage;
    }
    PrintCommandUsage(*c);
    return 0;
}

int ProgramVersions(const Args &args)
{
    printf("dbnames %s\n", ProgramVersion);
    FileFacts library = LoadedModule(LIBRARY_FILE);
    printf("library: %s, %s, %s\n", library.Path.c_str(),
           library.Version.empty() ? "no file version" : ("file version " + library.Version).c_str(),
           library.Identification.empty() ? "no identification string"
                                          : ("identification string " + library.Identification).c_str());
    // The component bound for the call, not merely one on disk.
    DBNamesVersion version;
    uint32_t r = DBUGetVersion(0, 1, 0, sizeof version, &version);
    if (QARNITH_STATUS(r) != 0)
        return Fail(args, r);
    std::vector<char> id;
    uint32_t got = InfoItem(DBN_ITEM_IDENTIFICATION, &id);
    printf("component: %s %s, %s%s\n", version.Description, version.Text,
           QARNITH_STATUS(got) == 0 ? "identification string " : "no identification string",
           QARNITH_STATUS(got) == 0 ? id.data() : "");
    SQLUnloadDBNames(0);
    return 0;
}

int Main(const std::vector<std::string> &argv)
{
    Args args;
    int exit = 0;
    if (!ParseCommandLine(Table, argv, &args, &exit))
        return exit;
    // Help needs no library, and the doctor reports on it; every other
    // command stops at once, saying why, when there is none to call.
    if (args.Of->Run != HelpCommand && args.Of->Run != DoctorCommand) {
        const LibraryFacts &library = LoadQarnith();
        if (library.State != LibraryLoaded) {
            fprintf(stderr, "dbnames %s: %s; dbnames doctor shows more\n", CommandName(*args.Of).c_str(),
                    LibraryTrouble(library).c_str());
            return ExitFailed;
        }
    }
    return args.Of->Run(args);
}

}  // namespace

int main()
{
    std::vector<std::string> argv;
    std::string why;
    if (!ReadCommandLine(&argv, &why)) {
        fprintf(stderr, "dbnames: %s\n", why.c_str());
        return ExitUsage;
    }
    int code = Main(argv);
    // Output cut short (a full disk, a closed pipe) is a failure: a
    // script reading it would otherwise take part of a list for the whole.
    errno = 0;
    if (fflush(stdout) != 0 || ferror(stdout) || BlockFailed) {
        unsigned long os = GetLastError();
        fprintf(stderr, "dbnames: the output could not be written whole (%s)\n",
                errno != 0 ? strerror(errno) : ("OS status " + std::to_string(os)).c_str());
        return code == 0 ? ExitFailed : code;
    }
    return code;
}
