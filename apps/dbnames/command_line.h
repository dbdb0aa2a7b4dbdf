// The command line's shape: a table of commands, each described once by
// its usage text ("add NAME [--remote] [--host HOST] [--info TEXT]"), from
// which its name, its arguments and the options it takes are read.
// Commands and options match without regard to letter case, as Windows
// commands do; "/?" asks for help like --help.
#ifndef DBNAMES_COMMAND_LINE_H
#define DBNAMES_COMMAND_LINE_H

#include <stddef.h>
#include <stdio.h>

#include <string>
#include <vector>

const int ExitFailed = 1;
const int ExitUsage = 2;

struct Command;

struct Args {
    const Command *Of = nullptr;
    std::vector<std::string> Positional;
    std::vector<std::string> Roles;  // each positional's word in the usage: NAME, OLD, FILE...
    bool Remote = false;
    bool Json = false;
    bool Long = false;
    const char *Host = nullptr;
    const char *Info = nullptr;
};

typedef int (*CommandFunction)(const Args &args);

struct Command {
    const char *Usage;  // the name, then WORD for an argument, [WORD] for one that may be left out, [--option]
    const char *Does;
    CommandFunction Run;
    bool Listed;  // among the commands; otherwise an option that stands for one (--version)
};

struct CommandTable {
    const Command *Rows;
    size_t Count;
    CommandFunction Help;  // the row whose function --help, -h and /? stand for
    const char *Tail;      // printed after the list
};

std::string CommandName(const Command &command);
const Command *FindCommand(const CommandTable &table, const std::string &name);

void PrintUsage(const CommandTable &table, FILE *to);
void PrintCommandUsage(const Command &command);

// Reads the command line (argv[0] is the program). True with *args ready
// for args->Of->Run; false with *exit set when there is nothing to run: a
// command line not understood (told on stderr, ExitUsage) or a command's
// usage asked for (printed, 0).
bool ParseCommandLine(const CommandTable &table, const std::vector<std::string> &argv, Args *args, int *exit);

// For a name or text the component refused (8202, 8206): which argument
// broke which limit, "" when none of them does.
std::string BrokenArgument(unsigned status, const Args &args);

#endif
