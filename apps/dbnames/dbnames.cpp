// dbnames: the database names of the sample component, from the command
// line, through qarnith.dll. Every failure prints its status number, name
// and meaning; the exit code is 0 for success, 1 for a failed operation
// and 2 for a command line that could not be understood.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "arguments.h"
#include "chain.h"
#include "dbnsample.h"
#include "doctor.h"
#include "morvane.h"
#include "qarnith.h"
#include "statuses.h"
#include "verdicts.h"

namespace {

const int ExitFailed = 1;
const int ExitUsage = 2;

enum Option { OptRemote = 1, OptHost = 2, OptInfo = 4, OptJson = 8 };

struct Args {
    std::vector<std::string> Positional;
    bool Remote = false;
    bool Json = false;
    bool Help = false;
    const char *Host = nullptr;
    const char *Info = nullptr;
};

typedef int (*CommandFunction)(const Args &args);

struct Command {
    const char *Name;
    const char *Usage;
    const char *Does;
    unsigned Positional;  // exactly this many
    unsigned Options;     // Option bits it takes
    CommandFunction Run;
};

int ListCommand(const Args &);
int CountCommand(const Args &);
int AddCommand(const Args &);
int DropCommand(const Args &);
int RenameCommand(const Args &);
int InfoCommand(const Args &);
int SetInfoCommand(const Args &);
int HostCommand(const Args &);
int VersionCommand(const Args &);
int DoctorCommand(const Args &);
int HelpCommand(const Args &);

const Command Commands[] = {
    {"list", "list [--remote]", "the local (or remote) database names", 0, OptRemote, ListCommand},
    {"count", "count [--remote]", "how many there are", 0, OptRemote, CountCommand},
    {"add", "add NAME [--remote] [--host HOST] [--info TEXT]", "add a database name", 1,
     OptRemote | OptHost | OptInfo, AddCommand},
    {"drop", "drop NAME", "drop a database name", 1, 0, DropCommand},
    {"rename", "rename OLD NEW", "rename a database name", 2, 0, RenameCommand},
    {"info", "info NAME", "its location, host and information text", 1, 0, InfoCommand},
    {"set-info", "set-info NAME TEXT", "replace its information text", 2, 0, SetInfoCommand},
    {"host", "host NAME", "its host", 1, 0, HostCommand},
    {"version", "version", "the component's version, the store and the event log", 0, 0, VersionCommand},
    {"doctor", "doctor [--json]", "why a call binds or does not, step by step", 0, OptJson, DoctorCommand},
    {"help", "help [COMMAND]", "this text, or one command's", 0, 0, HelpCommand},
};

const char Tail[] =
    "\n"
    "  --version                             the versions of the program, library and component\n"
    "  --                                    ends the options: a NAME may then start with --\n"
    "\n"
    "A name is 1 to 32 letters, digits or _ - . $, compared without regard to case.\n"
    "The store is the file DBNAMES_STORE names; the event log, the one MORVANE_LOG names.\n"
    "When a call fails, dbnames doctor shows why.\n";

const char ProgramVersion[] = DBNAMES_VERSION;

const Command *Find(const std::string &name)
{
    for (const Command &c : Commands) {
        if (name == c.Name)
            return &c;
    }
    return nullptr;
}

void PrintUsage(FILE *to)
{
    fputs("usage: dbnames COMMAND [ARGUMENTS]\n\n", to);
    for (const Command &c : Commands) {
        if (strlen(c.Usage) < 38)
            fprintf(to, "  %-37s %s\n", c.Usage, c.Does);
        else
            fprintf(to, "  %s\n  %-37s %s\n", c.Usage, "", c.Does);
    }
    fputs(Tail, to);
}

void PrintCommandUsage(const Command &c)
{
    printf("usage: dbnames %s\n  %s\n", c.Usage, c.Does);
}

// Edits (insert, delete, change, swap of neighbours) between two words.
size_t Distance(const std::string &a, const std::string &b)
{
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i)
        d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j)
        d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min(std::min(d[i - 1][j] + 1, d[i][j - 1] + 1), d[i - 1][j - 1] + cost);
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

// The nearest command, when it is near enough to be what was meant.
const char *Nearest(const std::string &typed)
{
    const char *best = nullptr;
    size_t bestDistance = 3;
    for (const Command &c : Commands) {
        size_t distance = Distance(typed, c.Name);
        if (distance < bestDistance && distance * 3 <= strlen(c.Name) + 1) {
            best = c.Name;
            bestDistance = distance;
        }
    }
    return best;
}

int BadUsage(const std::string &why)
{
    fprintf(stderr, "dbnames: %s; see dbnames --help\n", why.c_str());
    return ExitUsage;
}

std::string LogPath()
{
    return InspectLog(FindServices()).Path;
}

// The statuses that concern the store file, which the message then names.
bool StoreStatus(unsigned code)
{
    const unsigned codes[] = {Dbn_StatusDbnStoreCorrupt,     Dbn_StatusDbnStoreReadFailed, Dbn_StatusDbnStoreWriteFailed,
                              Dbn_StatusDbnStoreBusy,        Dbn_StatusDbnStoreFull,       Dbn_StatusDbnStoreUnreachable,
                              Dbn_StatusDbnStoreTooLarge,    Dbn_StatusDbnStoreReadOnly,   Dbn_StatusDbnPathTooLong};
    for (unsigned c : codes) {
        if (c == code)
            return true;
    }
    return false;
}

// Failures caused by what was typed need no doctor.
bool InputStatus(unsigned code)
{
    return code == Dbn_StatusDbnBadArgument || code == Dbn_StatusDbnBadName || code == Dbn_StatusDbnNameExists ||
           code == Dbn_StatusDbnNotFound || code == Dbn_StatusDbnBadText;
}

std::string StoreFile();

// The first line of a store file that is not of its documented form: a
// header, "NAME<TAB>local|remote<TAB>host<TAB>info" rows, a closing count.
std::string WrongStoreLine(const std::string &path)
{
    FILE *file = fopen(path.c_str(), "rb");
    if (file == nullptr)
        return "";
    std::string line;
    int number = 0;
    long rows = 0;
    bool closed = false;
    std::string found;
    for (int c = 0; found.empty();) {
        line.clear();
        while ((c = fgetc(file)) != EOF && c != '\n')
            line += (char)c;
        if (c == EOF && line.empty())
            break;
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        bool good;
        if (closed)
            good = false;
        else if (number == 1)
            good = line.rfind("# dbnames store ", 0) == 0;
        else if (line.rfind("# end ", 0) == 0)
            good = closed = atol(line.c_str() + 6) == rows && line.size() > 6;
        else {
            size_t t1 = line.find('\t'), t2 = line.find('\t', t1 + 1), t3 = line.find('\t', t2 + 1);
            std::string where = t1 == std::string::npos || t2 == std::string::npos ? "" : line.substr(t1 + 1, t2 - t1 - 1);
            good = t3 != std::string::npos && line.find('\t', t3 + 1) == std::string::npos && t1 > 0 &&
                   (where == "local" || where == "remote");
            ++rows;
        }
        if (!good)
            found = "line " + std::to_string(number) + ": " + line.substr(0, 80);
    }
    fclose(file);
    if (found.empty() && !closed)
        found = "line " + std::to_string(number) + ": the closing line is missing (the file was cut short)";
    return found;
}

int Fail(const char *command, uint32_t result)
{
    unsigned code = QARNITH_STATUS(result);
    fprintf(stderr, "dbnames %s: %s\n", command, StatusLine(code).c_str());
    if (code == StatusLoadFailed) {
        fprintf(stderr, "dbnames: %s\n", LoadFailureCause().c_str());
    } else if (code == Morvane_StatusScmNoMatch) {
        fprintf(stderr, "dbnames: no database-names component of type DIF, version 1.00 to 1.ff, was found "
                        "beside the program or in MORVANE_PATH\n");
        // The near misses, as the locator judged them; files of another
        // type (the library, the services component) are no news.
        for (const CandidateFacts &c : Locate(FindServices()).Candidates) {
            if (c.Verdict != MORVANE_CANDIDATE_OTHER_TYPE)
                fprintf(stderr, "dbnames: passed over %s: %s%s\n", c.Path.c_str(),
                        VerdictText(MORVANE_STEP_CANDIDATE, c.Verdict),
                        c.Type.empty() ? "" : (" (type " + c.Type + ", version " + c.Version + ")").c_str());
        }
    } else if (code == Morvane_StatusScmLogOpenFailed || code == Morvane_StatusScmLogWriteFailed) {
        fprintf(stderr, "dbnames: the event log is %s\n", LogPath().c_str());
    } else if (StoreStatus(code)) {
        std::string store = StoreFile();
        fprintf(stderr, "dbnames: the store is %s\n", store.c_str());
        std::string wrong = code == Dbn_StatusDbnStoreCorrupt ? WrongStoreLine(store) : "";
        if (!wrong.empty())
            fprintf(stderr, "dbnames: %s\n", wrong.c_str());
    }
    if (!InputStatus(code))
        fprintf(stderr, "dbnames: run dbnames doctor to see why\n");
    return ExitFailed;
}

// Gives the binding back while the components are still in place, then
// reports; a failed bind has nothing to give back.
int Finish(const char *command, uint32_t result, const std::string &done)
{
    if (BoundStatus(QARNITH_STATUS(result)))
        SQLUnloadDBNames(0);
    if (QARNITH_STATUS(result) != 0)
        return Fail(command, result);
    if (!done.empty())
        printf("%s\n", done.c_str());
    return 0;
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

uint32_t Names(bool remote, std::vector<char> *list)
{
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
    for (bool remote : {false, true}) {
        std::vector<char> list;
        if (QARNITH_STATUS(Names(remote, &list)) != 0)
            return typed;
        for (const char *p = list.data(); *p != '\0'; p += strlen(p) + 1) {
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
            uint32_t got = DBUGetInfo(0, 1, 0, item, buffer, buffer != nullptr ? *size : 0, &length);
            *size = length;
            return got;
        },
        text);
}

uint32_t StorePathOf(std::vector<char> *store)
{
    return InfoItem(DBN_ITEM_STORE_PATH, store);
}

std::string StoreFile()
{
    std::vector<char> store;
    return QARNITH_STATUS(StorePathOf(&store)) == 0 ? std::string(store.data()) : std::string();
}

int ListCommand(const Args &args)
{
    std::vector<char> list;
    uint32_t r = Names(args.Remote, &list);
    if (QARNITH_STATUS(r) == 0) {
        for (const char *p = list.data(); *p != '\0'; p += strlen(p) + 1)
            printf("%s\n", p);
    }
    return Finish("list", r, "");
}

int CountCommand(const Args &args)
{
    int32_t count = 0;
    uint32_t r = args.Remote ? SQLGetCountRemoteDatabaseNames(&count) : SQLGetCountDatabaseNames(&count);
    if (QARNITH_STATUS(r) == 0)
        printf("%ld\n", (long)count);
    return Finish("count", r, "");
}

int AddCommand(const Args &args)
{
    const std::string &name = args.Positional[0];
    uint32_t r = SQLAddDatabaseName(name.c_str(), args.Host, args.Remote ? DBN_REMOTE : DBN_LOCAL,
                                    args.Info, -1, nullptr);
    return Finish("add", r, "added " + name);
}

int DropCommand(const Args &args)
{
    std::string name = Stored(args.Positional[0]);
    return Finish("drop", SQLDropDatabaseName(name.c_str()), "dropped " + name);
}

int RenameCommand(const Args &args)
{
    std::string old = Stored(args.Positional[0]);
    const std::string &fresh = args.Positional[1];
    uint32_t r = SQLRenameDatabase(old.c_str(), fresh.c_str());
    return Finish("rename", r, "renamed " + old + " to " + fresh);
}

uint32_t ShowInfo(const std::string &typed, bool hostOnly)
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
        printf("%s\n", host.data());
        return r;
    }
    r = Fetch(
        [&](char *buffer, int32_t *size) {
            return SQLGetDatabaseInfo(name, nullptr, nullptr, buffer, size, nullptr);
        },
        &info);
    if (QARNITH_STATUS(r) == 0)
        printf("name: %s\nlocation: %s\nhost: %s\ninfo: %s\n", Stored(typed).c_str(),
               location == DBN_REMOTE ? "remote" : "local", host.data(), info.data());
    return r;
}

int InfoCommand(const Args &args)
{
    return Finish("info", ShowInfo(args.Positional[0], false), "");
}

int HostCommand(const Args &args)
{
    return Finish("host", ShowInfo(args.Positional[0], true), "");
}

int SetInfoCommand(const Args &args)
{
    std::string name = Stored(args.Positional[0]);
    uint32_t r = SQLModifyDatabaseInfo(name.c_str(), nullptr, DBN_KEEP, args.Positional[1].c_str(), -1,
                                       nullptr);
    return Finish("set-info", r, "set the information of " + name);
}

int VersionCommand(const Args &)
{
    DBNamesVersion version;
    uint32_t r = DBUGetVersion(0, 1, 0, sizeof version, &version);
    if (QARNITH_STATUS(r) == 0) {
        printf("component: %s %s\n", version.Description, version.Text);
        std::vector<char> store;
        r = StorePathOf(&store);
        if (QARNITH_STATUS(r) == 0)
            printf("store: %s\n", store.data());
    }
    if (QARNITH_STATUS(r) == 0) {
        LogFacts log = InspectLog(FindServices());
        printf("event log: %s, %s\n", log.Path.c_str(), log.Writable ? "writable" : ("not writable: " + log.Why).c_str());
    }
    return Finish("version", r, "");
}

int DoctorCommand(const Args &args)
{
    return Doctor(args.Json);
}

int HelpCommand(const Args &args)
{
    if (args.Positional.empty()) {
        PrintUsage(stdout);
        return 0;
    }
    const Command *c = Find(args.Positional[0]);
    if (c == nullptr)
        return BadUsage("no command " + args.Positional[0] + " to help with");
    PrintCommandUsage(*c);
    return 0;
}

int ProgramVersions()
{
    printf("dbnames %s\n", ProgramVersion);
    FileFacts library = LoadedModule("qarnith.dll");
    printf("library: %s\n", library.Identification.empty() ? "(no identification string)" : library.Identification.c_str());
    // The component bound for the call, not merely one on disk.
    DBNamesVersion version;
    uint32_t r = DBUGetVersion(0, 1, 0, sizeof version, &version);
    if (QARNITH_STATUS(r) != 0)
        return Fail("--version", r);
    std::vector<char> id;
    uint32_t got = InfoItem(DBN_ITEM_IDENTIFICATION, &id);
    printf("component: %s %s%s%s\n", version.Description, version.Text, QARNITH_STATUS(got) == 0 ? ", " : "",
           QARNITH_STATUS(got) == 0 ? id.data() : "");
    SQLUnloadDBNames(0);
    return 0;
}

// Options may come anywhere after the command; "--" ends them.
bool ParseArgs(const std::vector<std::string> &argv, const Command &command, Args *args, std::string *why)
{
    bool options = true;
    for (size_t i = 2; i < argv.size(); ++i) {
        const std::string &a = argv[i];
        unsigned needed = 0;
        if (options && a == "--") {
            options = false;
            continue;
        }
        if (!options || a.size() < 2 || a.compare(0, 2, "--") != 0) {
            args->Positional.push_back(a);
            continue;
        }
        if (a == "--help") {
            args->Help = true;
            continue;
        }
        needed = a == "--remote" ? OptRemote : a == "--host" ? OptHost : a == "--info" ? OptInfo : a == "--json" ? OptJson : 0;
        if (needed == 0) {
            *why = "unknown option " + a + " for " + command.Name;
            return false;
        }
        if (!(command.Options & needed)) {
            *why = a + " does not apply to " + command.Name;
            return false;
        }
        if (needed == OptRemote) {
            args->Remote = true;
        } else if (needed == OptJson) {
            args->Json = true;
        } else {
            if (i + 1 == argv.size()) {
                *why = a + " needs a value";
                return false;
            }
            (needed == OptHost ? args->Host : args->Info) = argv[++i].c_str();
        }
    }
    return true;
}

int Main(const std::vector<std::string> &argv)
{
    if (argv.size() < 2)
        return BadUsage("no command given");
    const std::string &name = argv[1];
    if (name == "--help" || name == "-h") {
        PrintUsage(stdout);
        return 0;
    }
    if (name == "--version")
        return ProgramVersions();
    const Command *command = Find(name);
    if (command == nullptr) {
        const char *near = Nearest(name);
        return BadUsage("unknown command " + name + (near != nullptr ? std::string("; did you mean ") + near + "?" : ""));
    }
    Args args;
    std::string why;
    if (!ParseArgs(argv, *command, &args, &why))
        return BadUsage(why);
    if (args.Help) {
        PrintCommandUsage(*command);
        return 0;
    }
    bool helpTopic = command->Run == HelpCommand && args.Positional.size() <= 1;
    if (!helpTopic && args.Positional.size() != command->Positional)
        return BadUsage("wrong number of arguments for " + name + " (usage: dbnames " + command->Usage + ")");
    return command->Run(args);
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
    fflush(stdout);
    return code;
}
