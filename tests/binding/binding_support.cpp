/*
 * Drives a library's exports as raw 32-bit words and builds the text a test expects in return. The
 * Exports table is the common source: ArgumentsFor derives the words for a row, CallExport or
 * CallRaw passes them, and ImplLine gives the log line for the same words. Other functions spell
 * the expected load, lookup, message and event log lines. Plain, Count and CountPrefix work on the
 * log that was recorded, and operator+ joins expected sequences.
 */
#include "binding_support.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

const char Rule[] = "lib:///*.dll;platform=w3;type=DIF;version=1.00..1.ff";

// Row order matters: DecoratedLookups emits its lines in this order. The argument count also gives
// the decorated suffix, four bytes each, so 6 arguments make @24.
const std::vector<ExportRow> Exports = {
    {0, "SQLAddDatabaseName", 6, Sql, false, false},
    {1, "SQLDropDatabaseName", 1, Sql, false, false},
    {2, "SQLGetCountDatabaseNames", 1, Sql, false, false},
    {3, "SQLGetCountRemoteDatabaseNames", 1, Sql, false, false},
    {4, "SQLGetDatabaseInfo", 6, Sql, false, false},
    {5, "SQLGetDatabaseNames", 2, Sql, false, false},
    {6, "SQLGetHostbyDBName", 4, Sql, false, false},
    {7, "SQLGetRemoteDatabaseNames", 2, Sql, false, false},
    {8, "SQLModifyDatabaseInfo", 6, Sql, false, false},
    {9, "SQLRenameDatabase", 2, Sql, false, false},
    {10, "SQLUnloadDBNames", 1, Sql, true, false},
    {11, "DBUGetInfo", 7, Dbu, false, true},
    {12, "DBUSetInfo", 5, Dbu, false, true},
    {13, "DBUGetVersion", 5, Dbu, false, true},
    {14, "DBUStop", 1, Dbu, true, false},
};

const ExportRow &ExportNamed(const char *name)
{
    for (const ExportRow &row : Exports) {
        if (strcmp(row.Name, name) == 0)
            return row;
    }
    // ADD_FAILURE does not stop the test, and a reference must still be returned, so the caller
    // goes on with the first row.
    ADD_FAILURE() << "no export row " << name;
    return Exports[0];
}

std::string PrintName(const ExportRow &row) { return row.Name; }
void PrintTo(const ExportRow &row, std::ostream *os) { *os << row.Name; }

std::string Format(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int n = vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(n + 1, '\0');
    // The measuring pass used up the list, so it is started again before the text is written.
    va_start(args, format);
    vsnprintf(&text[0], n + 1, format, args);
    va_end(args);
    // Drops the terminator that vsnprintf needed room for.
    text.resize(n);
    return text;
}

// Picks the call shape from the number of words, which must be the export's own count. The sizes
// handled are those in Exports; three words, for one, record a failure and give ~0u.
uint32_t CallRaw(FARPROC p, const std::vector<uint32_t> &a)
{
    switch (a.size()) {
    case 1: return ((Fn1)(void *)p)(a[0]);
    case 2: return ((Fn2)(void *)p)(a[0], a[1]);
    case 4: return ((Fn4)(void *)p)(a[0], a[1], a[2], a[3]);
    case 5: return ((Fn5)(void *)p)(a[0], a[1], a[2], a[3], a[4]);
    case 6: return ((Fn6)(void *)p)(a[0], a[1], a[2], a[3], a[4], a[5]);
    case 7: return ((Fn7)(void *)p)(a[0], a[1], a[2], a[3], a[4], a[5], a[6]);
    }
    ADD_FAILURE() << "no call shape for " << a.size() << " arguments";
    return ~0u;
}

uint32_t CallExport(HMODULE library, const char *name, const std::vector<uint32_t> &args)
{
    FARPROC p = GetProcAddress(library, name);
    if (p == nullptr) {
        ADD_FAILURE() << name << " is not exported";
        return ~0u;
    }
    return CallRaw(p, args);
}

std::vector<uint32_t> ArgumentsFor(const ExportRow &row, uint32_t seed)
{
    std::vector<uint32_t> args;
    for (int j = 0; j < row.Args; ++j) {
        bool narrow = row.Uint16Slots && (j == 1 || j == 2);
        uint32_t low = (seed * 0x1F3u + (uint32_t)row.Index * 0x101u + (uint32_t)j * 0x2B) & 0xFFFF;
        // A narrow slot carries junk in its upper half and has bit 15 set, so a missing cut to 16
        // bits or a sign extension shows. With index 11, seed 1 and j 1, low is 0x0D29 and the
        // word is 0xCEAF8D29; ImplLine expects 0x00008d29.
        if (narrow)
            args.push_back(0xDEAD0000u ^ ((uint32_t)j << 28) ^ (seed << 17) ^ (low | 0x8001u));
        else
            args.push_back(0x80000000u | ((uint32_t)j << 24) | (seed << 16) | low);
    }
    return args;
}

std::string ImplLine(const ExportRow &row, const std::vector<uint32_t> &args)
{
    std::string line = Format("_%s@%d(", row.Name, row.Args * 4);
    for (size_t j = 0; j < args.size(); ++j) {
        // Must pick the same slots as ArgumentsFor, or the expected line keeps the junk half.
        bool narrow = row.Uint16Slots && (j == 1 || j == 2);
        line += Format(j ? ", 0x%08lx" : "0x%08lx", (unsigned long)(narrow ? args[j] & 0xFFFF : args[j]));
    }
    return line + ")";
}

// For an Sql row the upper half is dropped before comparing: 0x12342008 becomes 0x2008.
uint32_t AtWidth(const ExportRow &row, uint32_t result) { return row.Width == Sql ? result & 0xFFFF : result; }

std::string ImplPath(const char *variant) { return FixturePath(std::string("impl/") + variant + "/dbimpl.dll"); }

std::string ServicesLoad() { return "LoadLibraryA(\"morvane.dll\") mode=0x8000"; }

std::vector<std::string> ServicesLoadSequence(UINT mode)
{
    std::vector<std::string> lines = {"SetErrorMode(0x8000)", ServicesLoad(), Format("SetErrorMode(0x%04x)", mode)};
// FIXTURE_SERVICES applies this to its names, so the lookups follow that list's order, after the
// error mode is put back.
#define SERVICE_LOOKUP(name) lines.push_back("GetProcAddress(morvane.dll, " #name ")");
    FIXTURE_SERVICES(SERVICE_LOOKUP)
#undef SERVICE_LOOKUP
    return lines;
}

std::vector<std::string> ImplLoadSequence(const std::string &path, UINT mode)
{
    return {"SetErrorMode(0x8000)", "LoadLibraryA(\"" + path + "\") mode=0x8000", Format("SetErrorMode(0x%04x)", mode)};
}

std::vector<std::string> DecoratedLookups()
{
    std::vector<std::string> lines;
    for (const ExportRow &row : Exports)
        lines.push_back(Format("GetProcAddress(dbimpl.dll, _%s@%d)", row.Name, row.Args * 4));
    return lines;
}

std::string Free(int32_t handle, const std::string &text)
{
    // The text is joined on outside Format, so a percent sign in it stays literal.
    return Format("scmFreeASCIIZ(%ld, \"", (long)handle) + text + "\")";
}

std::string Write(int32_t handle, int32_t eventLog, int type, const std::string &text)
{
    return Format("scmEventLogWriteTextV(%ld, %ld, %d, \"\", \"", (long)handle, (long)eventLog, type) + text +
           "\", 0, null, list)";
}

std::string Box(const std::string &text) { return "MessageBoxA(null, \"" + text + "\", \"BootstrapLdr\", 0x2000)"; }

std::string LocateMessage(uint32_t status)
{
    return Format("DBNamesIfc: Status: %lu: Could not locate component using Binding Rule: %s",
                  (unsigned long)(status & 0xFFFF), Rule);
}

std::string ReturningMessage(const char *ifc, uint32_t status)
{
    return Format("%s: Returning Status: %lu", ifc, (unsigned long)(status & 0xFFFF));
}

std::string LoadMessage(const char *ifc, uint32_t osStatus, const std::string &path)
{
    // The OS status prints signed, so 0xFFFFFFFF reads -1, while ReturningMessage prints the low
    // 16 bits unsigned.
    return Format("%s: OS Status: %ld: Could not load component: ", ifc, (long)osStatus) + path;
}

LinesOf Plain(const std::string &log)
{
    LinesOf lines = Lines(log);
    for (std::string &line : lines) {
        size_t open = line.find("CriticalSection(");
        // Cuts the argument, which can differ between runs: EnterCriticalSection(0x10) becomes
        // EnterCriticalSection. A line holding a space is kept whole.
        if (open != std::string::npos && line.find(' ') == std::string::npos)
            line.resize(open + strlen("CriticalSection"));
    }
    return lines;
}

size_t Count(const std::vector<std::string> &lines, const std::string &line)
{
    size_t n = 0;
    for (const std::string &l : lines)
        n += l == line;
    return n;
}

size_t CountPrefix(const std::vector<std::string> &lines, const std::string &prefix)
{
    size_t n = 0;
    // A line shorter than the prefix does not match; an empty prefix counts every line.
    for (const std::string &l : lines)
        n += l.compare(0, prefix.size(), prefix) == 0;
    return n;
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
