// dbnames: the database names of the sample component, from the command
// line, through qarnith.dll. Every failure prints its status number, name
// and meaning; the exit code is 0 for success, 1 for a failed operation
// and 2 for a command line that could not be understood.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "dbnsample.h"
#include "morvane.h"
#include "qarnith.h"

namespace {

struct StatusText {
    unsigned Code;
    const char *Name;
    const char *Meaning;
};

const StatusText Statuses[] = {
    {8004, "StatusWrongPlatform", "the binding rule names a platform other than this one"},
    {8005, "StatusNotAvailable", "the component does not offer this function"},
    {8020, "StatusLoadFailed", "a component could not be loaded"},
    {8022, "StatusDetaching", "the library is being detached from the process"},
    {8024, "StatusNoSymbolName", "an import entry has no name to look up"},
    {8031, "StatusUnsupported", "component kind not supported, or platform value not recognised"},
    {8033, "StatusSymbolNotFound", "the component does not export the name looked up"},
    {65535, "StatusNoBootstrap", "a component was to be located before the bootstrap had run"},
#define STATUS_ROW(code, name, meaning) {code, #name, meaning},
    MORVANE_STATUSES(STATUS_ROW)
    DBNSAMPLE_STATUSES(STATUS_ROW)
#undef STATUS_ROW
};

const int ExitFailed = 1;
const int ExitUsage = 2;

const char Usage[] =
    "usage: dbnames COMMAND [ARGUMENTS]\n"
    "\n"
    "  list [--remote]                       the local (or remote) database names\n"
    "  count [--remote]                      how many there are\n"
    "  add NAME [--remote] [--host HOST] [--info TEXT]\n"
    "                                        add a database name\n"
    "  drop NAME                             drop a database name\n"
    "  rename OLD NEW                        rename a database name\n"
    "  info NAME                             its location, host and information text\n"
    "  set-info NAME TEXT                    replace its information text\n"
    "  host NAME                             its host\n"
    "  version                               the database-names component's version\n"
    "  --help                                this text\n"
    "\n"
    "A name is 1 to 32 letters, digits or _ - . $, compared without regard to case.\n"
    "The store is the file DBNAMES_STORE names; the event log, the one MORVANE_LOG names.\n";

const StatusText *Find(unsigned code)
{
    for (const StatusText &s : Statuses) {
        if (s.Code == code)
            return &s;
    }
    return nullptr;
}

uint32_t StorePathText(std::vector<char> *path);

// The statuses that concern the store file, which the message then names.
bool StoreStatus(unsigned code)
{
    const unsigned codes[] = {Dbn_StatusDbnStoreCorrupt,     Dbn_StatusDbnStoreReadFailed, Dbn_StatusDbnStoreWriteFailed,
                              Dbn_StatusDbnStoreBusy,        Dbn_StatusDbnStoreFull,       Dbn_StatusDbnStoreUnreachable,
                              Dbn_StatusDbnStoreTooLarge,    Dbn_StatusDbnStoreReadOnly};
    for (unsigned c : codes) {
        if (c == code)
            return true;
    }
    return false;
}

int Fail(const char *command, uint32_t result)
{
    unsigned code = QARNITH_STATUS(result);
    const StatusText *s = Find(code);
    if (s != nullptr)
        fprintf(stderr, "dbnames %s: %u %s: %s\n", command, code, s->Name, s->Meaning);
    else
        fprintf(stderr, "dbnames %s: %u StatusUnknown: a status this program does not know\n", command, code);
    // The two failures a user meets first, when the folder is incomplete.
    if (code == StatusLoadFailed)
        fprintf(stderr, "dbnames: is morvane.dll in the program's folder (or on the PATH)?\n");
    else if (code == Morvane_StatusScmNoMatch)
        fprintf(stderr, "dbnames: no database-names component of type DIF, version 1.00 to 1.ff, was found "
                        "beside the program or in MORVANE_PATH\n");
    std::vector<char> store;
    if (StoreStatus(code) && QARNITH_STATUS(StorePathText(&store)) == 0)
        fprintf(stderr, "dbnames: the store is %s\n", store.data());
    return ExitFailed;
}

int BadUsage(const char *why)
{
    fprintf(stderr, "dbnames: %s\n%s", why, Usage);
    return ExitUsage;
}

// The statuses after which the interface is known to be bound: success and
// the component's own.
bool Bound(uint32_t result)
{
    unsigned code = QARNITH_STATUS(result);
    return code == 0 || (code >= 8201 && code <= 8299);
}

// The most a text the component hands out can take: a host, an
// information text or a path, and the longest list of names.
const int32_t TextRoom = 64 * 1024;
const int32_t ListRoom = DBN_NAMES_MAX * (DBN_NAME_MAX + 1) + 1;

// Fetches a text the component sizes. The first try has room for the
// largest answer, so that it is one call and one read of the store; should
// a buffer still be too small, the size needed comes back and the next try
// has that.
template <typename Get> uint32_t Fetch(Get get, std::vector<char> *out, int32_t size = TextRoom)
{
    for (;;) {
        out->assign(size > 0 ? size : 1, '\0');
        int32_t room = (int32_t)out->size();
        uint32_t r = get(out->data(), &room);
        if (QARNITH_STATUS(r) != Dbn_StatusDbnBufferTooSmall)
            return r;
        size = room;
    }
}

struct Args {
    std::vector<std::string> Positional;
    bool Remote = false;
    const char *Host = nullptr;
    const char *Info = nullptr;
};

// Options may come anywhere after the command.
bool ParseArgs(int argc, char **argv, Args *args, std::string *why)
{
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--remote") {
            args->Remote = true;
        } else if (a == "--host" || a == "--info") {
            if (i + 1 == argc) {
                *why = a + " needs a value";
                return false;
            }
            (a == "--host" ? args->Host : args->Info) = argv[++i];
        } else if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
            *why = "unknown option " + a;
            return false;
        } else {
            args->Positional.push_back(a);
        }
    }
    return true;
}

uint32_t List(bool remote)
{
    std::vector<char> list;
    uint32_t r = Fetch(
        [&](char *buffer, int32_t *size) {
            return remote ? SQLGetRemoteDatabaseNames(buffer, size) : SQLGetDatabaseNames(buffer, size);
        },
        &list, ListRoom);
    if (QARNITH_STATUS(r) == 0) {
        for (const char *p = list.data(); *p != '\0'; p += strlen(p) + 1)
            printf("%s\n", p);
    }
    return r;
}

uint32_t Count(bool remote)
{
    int32_t count = 0;
    uint32_t r = remote ? SQLGetCountRemoteDatabaseNames(&count) : SQLGetCountDatabaseNames(&count);
    if (QARNITH_STATUS(r) == 0)
        printf("%ld\n", (long)count);
    return r;
}

uint32_t Info(const char *name, bool hostOnly)
{
    std::vector<char> host;
    std::vector<char> info;
    int32_t location = 0;
    uint32_t r = Fetch(
        [&](char *buffer, int32_t *size) {
            return SQLGetHostbyDBName((void *)name, buffer, size, &location);
        },
        &host);
    if (QARNITH_STATUS(r) != 0)
        return r;
    if (hostOnly) {
        printf("%s\n", host.data());
        return r;
    }
    r = Fetch(
        [&](char *buffer, int32_t *size) {
            return SQLGetDatabaseInfo((void *)name, nullptr, nullptr, buffer, size, nullptr);
        },
        &info);
    if (QARNITH_STATUS(r) == 0)
        printf("name: %s\nlocation: %s\nhost: %s\ninfo: %s\n", name, location == DBN_REMOTE ? "remote" : "local",
               host.data(), info.data());
    return r;
}

uint32_t StorePathText(std::vector<char> *path)
{
    return Fetch(
        [&](char *buffer, int32_t *size) {
            int32_t length = 0;
            uint32_t got = DBUGetInfo(0, 1, 0, DBN_ITEM_STORE_PATH, buffer, buffer != nullptr ? *size : 0, &length);
            *size = length;
            return got;
        },
        path);
}

uint32_t Version()
{
    DBNamesVersion version;
    uint32_t r = DBUGetVersion(0, 1, 0, sizeof version, &version);
    if (QARNITH_STATUS(r) != 0)
        return r;
    printf("component: %s %s\n", version.Description, version.Text);
    std::vector<char> store;
    r = StorePathText(&store);
    if (QARNITH_STATUS(r) == 0)
        printf("store: %s\n", store.data());
    return r;
}

int Run(const std::string &command, const Args &args)
{
    const std::vector<std::string> &p = args.Positional;
    auto want = [&](size_t n) { return p.size() == n; };
    uint32_t r;
    std::string done;
    bool locationCommand = command == "list" || command == "count" || command == "add";
    if (args.Remote && !locationCommand)
        return BadUsage(("--remote does not apply to " + command).c_str());
    if ((args.Host != nullptr || args.Info != nullptr) && command != "add")
        return BadUsage(("--host and --info apply to add only, not to " + command).c_str());
    if ((command == "list" || command == "count" || command == "version") && want(0)) {
        r = command == "list" ? List(args.Remote) : command == "count" ? Count(args.Remote) : Version();
    } else if (command == "add" && want(1)) {
        r = SQLAddDatabaseName((void *)p[0].c_str(), (void *)args.Host, args.Remote ? DBN_REMOTE : DBN_LOCAL,
                               (void *)args.Info, -1, nullptr);
        done = "added " + p[0];
    } else if (command == "drop" && want(1)) {
        r = SQLDropDatabaseName((void *)p[0].c_str());
        done = "dropped " + p[0];
    } else if (command == "rename" && want(2)) {
        r = SQLRenameDatabase((void *)p[0].c_str(), (void *)p[1].c_str());
        done = "renamed " + p[0] + " to " + p[1];
    } else if ((command == "info" || command == "host") && want(1)) {
        r = Info(p[0].c_str(), command == "host");
    } else if (command == "set-info" && want(2)) {
        r = SQLModifyDatabaseInfo((void *)p[0].c_str(), nullptr, DBN_KEEP, (void *)p[1].c_str(), -1, nullptr);
        done = "set the information of " + p[0];
    } else if (command == "list" || command == "count" || command == "version" || command == "add" ||
               command == "drop" || command == "rename" || command == "info" || command == "host" ||
               command == "set-info") {
        return BadUsage(("wrong number of arguments for " + command).c_str());
    } else {
        return BadUsage(("unknown command " + command).c_str());
    }
    // Give the binding back while the components are still in place; a
    // failed bind has nothing to give back.
    if (Bound(r))
        SQLUnloadDBNames(0);
    if (QARNITH_STATUS(r) != 0)
        return Fail(command.c_str(), r);
    if (!done.empty())
        printf("%s\n", done.c_str());
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return BadUsage("no command given");
    std::string command = argv[1];
    if (command == "--help" || command == "-h" || command == "help") {
        fputs(Usage, stdout);
        return 0;
    }
    Args args;
    std::string why;
    if (!ParseArgs(argc, argv, &args, &why))
        return BadUsage(why.c_str());
    int code = Run(command, args);
    fflush(stdout);
    return code;
}
