// The log lines the tests expect, built from the formats the hooks and the
// doubles write them with (log_format.h), and the prefixes that pick lines
// out of a log. No test spells a log line itself.
#ifndef QARNITH_TEST_LOG_LINES_H
#define QARNITH_TEST_LOG_LINES_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "log_format.h"
#include "services_functions.h"

std::string Format(const char *format, ...) __attribute__((format(printf, 1, 2)));

// The start of every line a call of `function` writes: CALLED(scmStart),
// CALLED(LoadLibraryA). A function no hook or double logs does not compile.
namespace FxCalls {
#define FX_SERVICES_CALL(index, name, shape, bytes, params, args) constexpr char name[] = FX_CALL(name);
SERVICES_FUNCTIONS(FX_SERVICES_CALL)
#undef FX_SERVICES_CALL
#define FX_HOOKED_CALL(name) constexpr char name[] = FX_CALL(name);
FX_HOOKED_CALLS(FX_HOOKED_CALL)
#undef FX_HOOKED_CALL
}  // namespace FxCalls
#define CALLED(function) FxCalls::function
extern const char AnyServicesCall[];  // every services double's line
extern const char AnyImplCall[];      // every implementation double's line

// What the library passes that the tests check by value.
extern const char BindingRule[];  // the interface's binding rule
extern const char EventSource[];  // its event source, also the boxes' caption
const unsigned LoadErrorMode = 0x8000;  // the error mode around every load

// ---- the operating-system calls, as the hooks log them ---------------------
std::string LoadLibraryLine(const std::string &path, unsigned mode = LoadErrorMode);
std::string LoadLibraryPrefix(const std::string &path);  // any error mode
std::string GetProcAddressLine(const std::string &module, const std::string &name);
std::string GetProcAddressPrefix(const std::string &module);  // any name
std::string FreeLibraryLine(const std::string &module);
std::string SetErrorModeLine(unsigned mode);
// The twenty look-ups of the services, in the order of their list.
std::vector<std::string> ServicesLookupLines();
std::string MessageBoxLine(const std::string &text);  // no owner, the library's caption and style
std::string MessageBoxPrefix();  // that line up to its text
std::string MessageBoxSuffix();  // and after it

// ---- the services calls, as the services double logs them -----------------
std::string StartLine(int32_t cell, uint32_t option = 0);
std::string StopLine(int32_t cell, uint32_t option = 0);
std::string EventLogInstallLine(int32_t handle, const char *source = EventSource, uint32_t a3 = 0, uint32_t a4 = 0,
                                uint32_t a5 = 1);
std::string EventLogUninstallLine(uint32_t a1, uint32_t a2, uint32_t a3);
std::string EventLogOpenLine(int32_t handle, int32_t eventLog = 0, const char *source = EventSource, uint32_t a4 = 2);
std::string EventLogCloseLine(int32_t handle, int32_t eventLog);
// A text write as the library makes it: no category text, no data, the
// further-arguments list.
std::string EventLogWriteLine(int32_t handle, int32_t eventLog, int32_t type, const std::string &text);
// That line up to its text, and after it.
std::string EventLogWritePrefix(int32_t handle, int32_t eventLog, int32_t type);
std::string EventLogWriteSuffix();
// A text write's line taken apart: false for any other line, or one that
// is not of the library's shape (category text, data, list).
struct EventLogWrite {
    long Handle, EventLog, Type;
    std::string Text;
};
bool ParseEventLogWrite(const std::string &line, EventLogWrite *write);
// Whether the log holds that write of `text` with `type`, under any handles;
// the text may hold line ends.
bool HasEventLogWrite(const std::string &log, int32_t type, const std::string &text);
std::string EventLogWriteVLine(const uint32_t (&a)[6], const void *a7, bool list);
std::string VerQueryValueLine(int32_t handle, const std::string &rule, const std::string &key);
std::string LocateFileLine(int32_t handle, const std::string &rule);  // no reserved argument
std::string FreeTextLine(int32_t handle, const std::string &text);
std::string GetFileVerByCompIDLine(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, const void *a5);
std::string GetFileVerSizeByCompIDLine(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4);

// ---- the implementation double: every raw 32-bit slot it received --------
std::string ImplCallLine(const char *name, int bytes, const std::vector<uint32_t> &slots);
std::string ImplCallPrefix(const char *name, int bytes);  // any slots

// ---- the detach probe ----------------------------------------------------------
extern const char DetachPrefix[];
std::string DetachFirstLine(unsigned long drop, unsigned long stop);
std::string DetachAnswerLine(const char *name, unsigned long answer);

#endif
