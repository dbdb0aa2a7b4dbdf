#include "command_line.h"

#include <string.h>

#include <algorithm>

#include "dbnsample.h"
#include "store_parse.h"
#include "text.h"

namespace {

// The options any command may take, and whether a value follows.
const struct {
    const char *Name;
    bool Valued;
} Options[] = {{"--remote", false}, {"--host", true}, {"--info", true}, {"--json", false}, {"--long", false}};

std::vector<std::string> Words(const char *usage)
{
    std::vector<std::string> words;
    for (const char *p = usage; *p != '\0';) {
        size_t length = strcspn(p, " ");
        if (length > 0)
            words.push_back(std::string(p, length));
        // Steps over one space but never over the terminating zero; runs of spaces give zero
        // lengths and add no words.
        p += length + (p[length] == ' ' ? 1 : 0);
    }
    return words;
}

// A command's arguments as its usage gives them: those it needs, those it
// may be given, the options it takes.
struct Shape {
    std::vector<std::string> Needed, Optional, Options;
};

// "put NAME [TEXT] [--host HOST]" gives Needed NAME, Optional TEXT and Options "--host". The
// leftover "HOST]" fits none of the branches and is dropped, since whether an option takes a value
// is read from the Options table. The loop starts at 1 to pass over the command's name.
Shape ShapeOf(const Command &command)
{
    Shape shape;
    std::vector<std::string> words = Words(command.Usage);
    for (size_t i = 1; i < words.size(); ++i) {
        const std::string &w = words[i];
        if (w.compare(0, 3, "[--") == 0)
            shape.Options.push_back(w.substr(1, w.find(']') != std::string::npos ? w.find(']') - 1 : std::string::npos));
        else if (w[0] == '[' && w.back() == ']')
            shape.Optional.push_back(w.substr(1, w.size() - 2));
        else if (w[0] != '[' && w.back() != ']')
            shape.Needed.push_back(w);
    }
    return shape;
}

std::string Lower(std::string text)
{
    for (char &c : text)
        c = FoldLower(c);
    return text;
}

// Edits (insert, delete, change, swap of neighbours) between two words.
size_t Distance(const std::string &a, const std::string &b)
{
    // d[i][j] is the cost of turning the first i characters of a into the first j of b; the first
    // row and column are pure insertions and deletions.
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i)
        d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j)
        d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min(std::min(d[i - 1][j] + 1, d[i][j - 1] + 1), d[i - 1][j - 1] + cost);
            // Counts a swap of neighbours as one edit: "lsit" is 1 away from "list", where two
            // changes would make it 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

// The nearest listed command, when it is near enough to be what was meant.
std::string Nearest(const CommandTable &table, const std::string &typed)
{
    std::string best;
    size_t bestDistance = 3;
    for (size_t i = 0; i < table.Count; ++i) {
        std::string name = CommandName(table.Rows[i]);
        size_t distance = Distance(Lower(typed), name);
        // Starting from 3 allows two edits at most, and the last test scales that with length: one
        // edit needs a name of at least 2 characters, two edits at least 5. On a tie the earlier
        // row stays.
        if (table.Rows[i].Listed && distance < bestDistance && distance * 3 <= name.size() + 1) {
            best = name;
            bestDistance = distance;
        }
    }
    return best;
}

bool IsHelp(const std::string &word)
{
    return EqualNoCase(word.c_str(), "--help") || word == "-h" || word == "/?";
}

bool Refuse(const std::string &why, int *exit)
{
    // Returns false on every call, so a caller can print, set the exit code and leave in one
    // return statement.
    fprintf(stderr, "dbnames: %s; see dbnames --help\n", why.c_str());
    *exit = ExitUsage;
    return false;
}

// Options may come anywhere after the command; "--" ends them.
bool ReadArguments(const std::vector<std::string> &argv, size_t from, Args *args, bool *help, std::string *why)
{
    const std::string name = CommandName(*args->Of);
    const Shape shape = ShapeOf(*args->Of);
    bool options = true;
    for (size_t i = from; i < argv.size(); ++i) {
        const std::string &a = argv[i];
        if (options && a == "--") {
            options = false;
            continue;
        }
        if (options && IsHelp(a)) {
            *help = true;
            continue;
        }
        if (!options || a.size() < 2 || a.compare(0, 2, "--") != 0) {
            args->Positional.push_back(a);
            continue;
        }
        const char *option = nullptr;
        bool valued = false;
        for (const auto &o : Options) {
            if (EqualNoCase(a.c_str(), o.Name)) {
                option = o.Name;
                valued = o.Valued;
            }
        }
        if (option == nullptr) {
            *why = "unknown option " + a + " for " + name;
            return false;
        }
        if (std::find(shape.Options.begin(), shape.Options.end(), option) == shape.Options.end()) {
            *why = a + " does not apply to " + name;
            return false;
        }
        if (valued && i + 1 == argv.size()) {
            *why = a + " needs a value";
            return false;
        }
        if (strcmp(option, "--remote") == 0)
            args->Remote = true;
        else if (strcmp(option, "--json") == 0)
            args->Json = true;
        else if (strcmp(option, "--long") == 0)
            args->Long = true;
        else
            (strcmp(option, "--host") == 0 ? args->Host : args->Info) = argv[++i].c_str();
    }
    size_t given = args->Positional.size();
    if (given < shape.Needed.size() || given > shape.Needed.size() + shape.Optional.size()) {
        *why = "wrong number of arguments for " + name + " (usage: dbnames " + args->Of->Usage + ")";
        return false;
    }
    for (size_t i = 0; i < given; ++i)
        args->Roles.push_back(i < shape.Needed.size() ? shape.Needed[i] : shape.Optional[i - shape.Needed.size()]);
    return true;
}

std::string Character(unsigned char c)
{
    char shown[16];
    // A control byte such as 0x1F is shown as 0x1F, a printable one as itself in quotes.
    snprintf(shown, sizeof shown, c < 0x20 || c == 0x7f ? "0x%02X" : "\"%c\"", c);
    return shown;
}

// An argument in a message: quoted, control characters as \xHH (no line
// can be forged), cut short past 40 characters.
std::string Shown(const std::string &text)
{
    std::string out = "\"";
    // The limit counts characters of the argument, not of the output: forty control characters
    // become 160.
    for (size_t i = 0; i < text.size() && i < 40; ++i) {
        unsigned char c = (unsigned char)text[i];
        char escaped[8];
        snprintf(escaped, sizeof escaped, "\\x%02X", c);
        out += c < 0x20 || c == 0x7f ? std::string(escaped) : std::string(1, (char)c);
    }
    return out + (text.size() > 40 ? "...\"" : "\"");
}

// Why a name breaks the rule of names, or "".
std::string NameFault(const std::string &name)
{
    if (name.empty())
        return "is empty";
    if (name.size() > DBN_NAME_MAX)
        return "is " + std::to_string(name.size()) + " characters long, past the " + std::to_string(DBN_NAME_MAX) +
               " a name may have";
    for (size_t i = 0; i < name.size(); ++i) {
        // Asking the store's own rule about one character at a time finds the position to report
        // without repeating the rule here. Positions count from 1.
        char one[2] = {name[i], '\0'};
        if (!ValidStoreName(one))
            return "holds " + Character((unsigned char)name[i]) + " at character " + std::to_string(i + 1) +
                   ", which a name may not hold";
    }
    return "";
}

// Why a host or an information text breaks its limits, or "".
std::string TextFault(const std::string &text, size_t max)
{
    if (text.size() > max)
        return "is " + std::to_string(text.size()) + " characters long, past the " + std::to_string(max) + " it may have";
    // An empty text has no fault, unlike an empty name.
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = (unsigned char)text[i];
        if (c < 0x20 || c == 0x7f)
            return "holds the control character " + Character(c) + " at character " + std::to_string(i + 1);
    }
    return "";
}

}  // namespace

std::string CommandName(const Command &command)
{
    return std::string(command.Usage, strcspn(command.Usage, " "));
}

const Command *FindCommand(const CommandTable &table, const std::string &name)
{
    for (size_t i = 0; i < table.Count; ++i) {
        // The result points into the table's rows, so it is valid as long as they are.
        if (EqualNoCase(CommandName(table.Rows[i]).c_str(), name.c_str()))
            return &table.Rows[i];
    }
    return nullptr;
}

void PrintUsage(const CommandTable &table, FILE *to)
{
    fputs("usage: dbnames COMMAND [ARGUMENTS]\n\n", to);
    // The commands, then the options that stand for one (--version).
    for (bool listed : {true, false}) {
        for (size_t i = 0; i < table.Count; ++i) {
            const Command &c = table.Rows[i];
            if (c.Listed != listed)
                continue;
            // The usage column is 37 wide; a longer text gets its own line, with the description
            // below it in the same column.
            if (strlen(c.Usage) < 38)
                fprintf(to, "  %-37s %s\n", c.Usage, c.Does);
            else
                fprintf(to, "  %s\n  %-37s %s\n", c.Usage, "", c.Does);
        }
        if (listed)
            fputs("\n", to);
    }
    fputs(table.Tail, to);
}

void PrintCommandUsage(const Command &command)
{
    printf("usage: dbnames %s\n  %s\n", command.Usage, command.Does);
}

bool ParseCommandLine(const CommandTable &table, const std::vector<std::string> &argv, Args *args, int *exit)
{
    if (argv.size() < 2)
        return Refuse("no command given", exit);
    const std::string &name = argv[1];
    const Command *helpRow = nullptr;
    for (size_t i = 0; i < table.Count; ++i) {
        if (table.Rows[i].Run == table.Help)
            helpRow = &table.Rows[i];
    }
    args->Of = IsHelp(name) ? helpRow : FindCommand(table, name);
    if (args->Of == nullptr) {
        std::string near = Nearest(table, name);
        return Refuse("unknown command " + name + (near.empty() ? "" : "; did you mean " + near + "?"), exit);
    }
    bool help = false;
    std::string why;
    if (!ReadArguments(argv, 2, args, &help, &why) && !help)
        return Refuse(why, exit);
    if (help && args->Of != helpRow) {
        PrintCommandUsage(*args->Of);
        *exit = 0;
        return false;
    }
    if (help)
        *args = Args{helpRow, {}, {}, false, false, false, nullptr, nullptr};
    return true;
}

std::string BrokenArgument(unsigned status, const Args &args)
{
    // Roles runs parallel to Positional. The status picks the rule to test, and the first argument
    // that breaks it is reported; "" means no culprit was found among the arguments.
    for (size_t i = 0; i < args.Positional.size(); ++i) {
        const std::string &role = args.Roles[i];
        // These are the words used in the usage texts; an argument called something else there is
        // not examined.
        bool isName = role == "NAME" || role == "OLD" || role == "NEW";
        std::string fault = status == Dbn_StatusDbnBadName && isName ? NameFault(args.Positional[i])
                            : status == Dbn_StatusDbnBadText && role == "TEXT" ? TextFault(args.Positional[i], DBN_INFO_MAX)
                                                                               : "";
        if (!fault.empty())
            return role == "TEXT" ? role + " " + fault : role + " " + Shown(args.Positional[i]) + " " + fault;
    }
    // The options below carry texts, not names, so they are examined for the bad-text status
    // alone.
    if (status != Dbn_StatusDbnBadText)
        return "";
    const struct {
        const char *Option;
        const char *Value;
        size_t Max;
    } texts[] = {{"--host", args.Host, DBN_HOST_MAX}, {"--info", args.Info, DBN_INFO_MAX}};
    for (const auto &t : texts) {
        // A null value means the option was not given, and it is passed over.
        std::string fault = t.Value != nullptr ? TextFault(t.Value, t.Max) : "";
        if (!fault.empty())
            return std::string(t.Option) + " " + fault;
    }
    return "";
}
