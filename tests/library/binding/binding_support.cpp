/*
 * Turns the library's function list into a table of exports and derives from each row both the raw
 * arguments for a call and the log lines that call should leave. A test can take a row, build
 * slots with ArgumentsFor, call through CallExport, then compare the log with ImplLine and the
 * result with AtWidth. The sequence and message builders supply the lines expected around loading
 * and failures. Plain strips varying addresses from lock calls first, so that whole lines can be
 * compared.
 */
#include "binding_support.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <type_traits>

#include "dbnames_functions.h"

namespace {

// Which parameters of a prototype are 16-bit, as a mask of their slots.
template <typename... P> constexpr unsigned NarrowSlots(void (*)(P...))
{
    // The pack expands to one bool per parameter, in order, so bit and slot numbers agree as long
    // as each parameter fills one 32-bit slot. Parameters (int32_t, uint16_t, uint16_t, int32_t,
    // void *) give binary 00110, that is 6.
    unsigned mask = 0, bit = 1;
    for (bool narrow : {std::is_same<P, uint16_t>::value...}) {
        mask |= narrow ? bit : 0;
        bit <<= 1;
    }
    return mask;
}

// EXPORT_ROW pastes a row's shape onto these prefixes: SqlUnbind yields width Sql and unbinds
// true. A new shape in the list needs a line in both groups.
#define WIDTH_Sql Sql
#define WIDTH_SqlUnbind Sql
#define WIDTH_Dbu Dbu
#define WIDTH_DbuUnbind Dbu
#define UNBINDS_Sql false
#define UNBINDS_SqlUnbind true
#define UNBINDS_Dbu false
#define UNBINDS_DbuUnbind true

}  // namespace

// The null pointer is cast to a function type built from params only so that NarrowSlots can
// deduce the parameter types; it is not called. 24 bytes become 6 slots.
const std::vector<ExportRow> Exports = {
#define EXPORT_ROW(index, name, shape, bytes, params, args) \
    {index, #name, bytes / 4, WIDTH_##shape, UNBINDS_##shape, NarrowSlots((void (*) params) nullptr)},
    DBNAMES_FUNCTIONS(EXPORT_ROW)
#undef EXPORT_ROW
};

const ExportRow &ExportNamed(const char *name)
{
    for (const ExportRow &row : Exports) {
        if (strcmp(row.Name, name) == 0)
            return row;
    }
    // ADD_FAILURE does not end the test, and a reference must be returned, so the caller continues
    // with the first row.
    ADD_FAILURE() << "no export row " << name;
    return Exports[0];
}

std::string PrintName(const ExportRow &row) { return row.Name; }
void PrintTo(const ExportRow &row, std::ostream *os) { *os << row.Name; }

uint32_t CallRaw(FARPROC p, const std::vector<uint32_t> &a)
{
    // The slot count selects the function type. Counts without a case, such as 0 or 3, record a
    // failure and return 0xFFFFFFFF with no call made.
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
        bool narrow = IsNarrow(row, j);
        // For seed 1, Index 11 and slot 1, low is 0x0D29. A narrow slot then becomes 0xCEAF8D29:
        // bit 15 is forced on so that sign extension would show, and the upper half is garbage
        // that must not get through. A wide slot 2 gives 0x82010D54, with the slot number in bits
        // 24 and up.
        uint32_t low = (seed * 0x1F3u + (uint32_t)row.Index * 0x101u + (uint32_t)j * 0x2B) & 0xFFFF;
        if (narrow)
            args.push_back(0xDEAD0000u ^ ((uint32_t)j << 28) ^ (seed << 17) ^ (low | 0x8001u));
        else
            args.push_back(0x80000000u | ((uint32_t)j << 24) | (seed << 16) | low);
    }
    return args;
}

std::string ImplLine(const ExportRow &row, const std::vector<uint32_t> &args)
{
    std::vector<uint32_t> slots = args;
    for (size_t j = 0; j < slots.size(); ++j) {
        // A 16-bit argument is expected to arrive zero-extended, so 0xCEAF8D29 is logged as
        // 0x00008D29.
        if (IsNarrow(row, j))
            slots[j] &= 0xFFFF;
    }
    return ImplCallLine(row.Name, row.Args * 4, slots);
}

bool IsNarrow(const ExportRow &row, size_t slot) { return (row.Narrow >> slot & 1) != 0; }

// An Sql export passes back 16 bits, so 0xB0000005 becomes 5; a Dbu result stays whole.
uint32_t AtWidth(const ExportRow &row, uint32_t result) { return row.Width == Sql ? result & 0xFFFF : result; }

std::string ServicesLoad() { return LoadLibraryLine(ServicesPath()); }

std::vector<std::string> ServicesLoadSequence(UINT mode)
{
    // The caller's error mode is back in place before the first lookup, so the order of these
    // lines matters.
    std::vector<std::string> lines = {SetErrorModeLine(LoadErrorMode), ServicesLoad(), SetErrorModeLine(mode)};
    for (const std::string &lookup : ServicesLookupLines())
        lines.push_back(lookup);
    return lines;
}

std::vector<std::string> ImplLoadSequence(const std::string &path, UINT mode)
{
    return {SetErrorModeLine(LoadErrorMode), LoadLibraryLine(path), SetErrorModeLine(mode)};
}

std::vector<std::string> DecoratedLookups()
{
    std::vector<std::string> lines;
    // Lookups are expected in table order, with the byte count restored from the slots: 6 gives
    // the suffix @24.
    for (const ExportRow &row : Exports)
        lines.push_back(GetProcAddressLine("dbimpl.dll", Format("_%s@%d", row.Name, row.Args * 4)));
    return lines;
}

std::string LocateMessage(uint32_t status)
{
    return Format("DBNamesIfc: Status: %lu: Could not locate component using Binding Rule: %s",
                  (unsigned long)(status & 0xFFFF), BindingRule);
}

std::string ReturningMessage(const char *ifc, uint32_t status)
{
    return Format("%s: Returning Status: %lu", ifc, (unsigned long)(status & 0xFFFF));
}

std::string LoadMessage(const char *ifc, uint32_t osStatus, const std::string &path)
{
    // The status prints as signed, so 0xFFFFFFFF appears as -1.
    return Format("%s: OS Status: %ld: Could not load component: ", ifc, (long)osStatus) + path;
}

namespace {
// Drops the last character of the call's prefix, so the constants below match what Plain leaves of
// a lock line.
std::string Unaddressed(const char *called) { return std::string(called, strlen(called) - 1); }
}  // namespace

const std::string LockEntered = Unaddressed(CALLED(EnterCriticalSection));
const std::string LockLeft = Unaddressed(CALLED(LeaveCriticalSection));

bool IsLockCall(const std::string &line)
{
    for (const char *called :
         {CALLED(EnterCriticalSection), CALLED(LeaveCriticalSection), CALLED(DeleteCriticalSection)}) {
        if (line.compare(0, strlen(called), called) == 0)
            return true;
    }
    return false;
}

LinesOf Plain(const std::string &log)
{
    LinesOf lines = Lines(log);
    for (std::string &line : lines) {
        // Section addresses can differ between runs, so the line is cut at its first parenthesis;
        // other lines stay untouched.
        if (IsLockCall(line))
            line.resize(line.find('('));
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
    for (const std::string &l : lines)
        n += l.compare(0, prefix.size(), prefix) == 0;
    return n;
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
