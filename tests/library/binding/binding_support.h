// What the binding tests share: the fifteen exports as a table, calls of
// any of them with raw 32-bit slots, and the log lines the services and
// implementation doubles write for the calls the library makes.
#ifndef QARNITH_BINDING_SUPPORT_H
#define QARNITH_BINDING_SUPPORT_H

#include <stdint.h>

#include <string>
#include <vector>

#include "harness.h"

typedef std::vector<std::string> LinesOf;

enum ResultWidth { Sql, Dbu };

// A row of the function list, as the tests use it.
struct ExportRow {
    int Index;           // the implementation's entry
    const char *Name;    // plain name
    int Args;            // 32-bit stack slots
    ResultWidth Width;
    bool Unbinds;        // SQLUnloadDBNames and DBUStop
    unsigned Narrow;     // bit j: slot j carries a uint16 value
};
extern const std::vector<ExportRow> Exports;
const ExportRow &ExportNamed(const char *name);
std::string PrintName(const ExportRow &row);  // for test names
void PrintTo(const ExportRow &row, std::ostream *os);

// Calls an export with the given raw slots.
uint32_t CallRaw(FARPROC p, const std::vector<uint32_t> &args);
uint32_t CallExport(HMODULE library, const char *name, const std::vector<uint32_t> &args);

bool IsNarrow(const ExportRow &row, size_t slot);
// Arguments for a row: every slot distinct, with high bits set, and
// garbage in the upper halves of the uint16 slots.
std::vector<uint32_t> ArgumentsFor(const ExportRow &row, uint32_t seed);
// The line the implementation double writes when it receives the call
// that the library should forward for `args`.
std::string ImplLine(const ExportRow &row, const std::vector<uint32_t> &args);
// What the caller gets back for an implementation result.
uint32_t AtWidth(const ExportRow &row, uint32_t result);

// ---- expected log lines ----------------------------------------------------
std::string ServicesLoad();                       // the load of morvane.dll
std::vector<std::string> ServicesLoadSequence(UINT mode);
std::vector<std::string> ImplLoadSequence(const std::string &path, UINT mode);
std::vector<std::string> DecoratedLookups();     // the fifteen GetProcAddress lines
std::string LocateMessage(uint32_t status);
std::string ReturningMessage(const char *ifc, uint32_t status);
std::string LoadMessage(const char *ifc, uint32_t osStatus, const std::string &path);

// The log's lines with the lock calls' section addresses left out: a lock
// call is then only its function's name.
LinesOf Plain(const std::string &log);
bool IsLockCall(const std::string &line);
extern const std::string LockEntered, LockLeft;
size_t Count(const std::vector<std::string> &lines, const std::string &line);
size_t CountPrefix(const std::vector<std::string> &lines, const std::string &prefix);
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string> &b);

#endif
