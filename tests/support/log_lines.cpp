/*
 * Builds the log lines a test expects and takes recorded text writes apart again. Most
 * services-call builders lay their arguments out in an array of 32-bit slots and hand it to a
 * format macro, with Format doing the printing. Whole lines serve for exact comparison, while the
 * prefix and suffix builders stop where a value may vary. ParseEventLogWrite and HasEventLogWrite
 * scan the numbers out of a line, rebuild the expected text from them and compare.
 */
#include "log_lines.h"

#include <stdarg.h>
#include <stdio.h>

#include "services_functions.h"

const char AnyServicesCall[] = "scm";
const char AnyImplCall[] = "_";
const char BindingRule[] = "lib:///*.dll;platform=w3;type=DIF;version=1.00..1.ff";
const char EventSource[] = "BootstrapLdr";
const char DetachPrefix[] = FX_DETACH;

namespace {
const unsigned BoxStyle = 0x2000;  // task-modal, no icon

// An argument as the double receives it: a pointer is its 32-bit slot.
uint32_t Slot(const void *p) { return (uint32_t)(uintptr_t)p; }
}  // namespace

// Prints in two passes: the first, with no buffer, only measures, and the second writes. For "%d"
// with 42 the measure is 2, so the buffer gets 3 characters and is cut back to 2, which keeps the
// terminator out of the string's length.
std::string Format(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int n = vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(n + 1, '\0');
    // The measuring pass has used the argument list up, so it must be started again before the
    // second read.
    va_start(args, format);
    vsnprintf(&text[0], n + 1, format, args);
    va_end(args);
    text.resize(n);
    return text;
}

std::string LoadLibraryLine(const std::string &path, unsigned mode)
{
    return Format(FX_LINE_LoadLibraryA, path.c_str(), mode);
}

// The format ends right after the path, so the result matches the load whatever error mode
// follows.
std::string LoadLibraryPrefix(const std::string &path) { return Format(FX_CALL(LoadLibraryA) FX_LOAD_TARGET, path.c_str()); }

std::string GetProcAddressLine(const std::string &module, const std::string &name)
{
    return Format(FX_LINE_GetProcAddress, module.c_str(), name.c_str());
}

std::string GetProcAddressPrefix(const std::string &module)
{
    return Format(FX_CALL(GetProcAddress) FX_PROC_MODULE, module.c_str());
}

std::string FreeLibraryLine(const std::string &module) { return Format(FX_LINE_FreeLibrary, module.c_str()); }

std::string SetErrorModeLine(unsigned mode) { return Format(FX_LINE_SetErrorMode, mode); }

std::vector<std::string> ServicesLookupLines()
{
    std::vector<std::string> lines;
// Each entry of the services list expands to one push_back, so a function added to that list is
// expected here too. The module is given by file name alone, because HookGetProcAddress logs it
// through BaseName.
#define SERVICES_LOOKUP(index, name, shape, bytes, params, args) lines.push_back(GetProcAddressLine("morvane.dll", #name));
    SERVICES_FUNCTIONS(SERVICES_LOOKUP)
#undef SERVICES_LOOKUP
    return lines;
}

std::string MessageBoxLine(const std::string &text)
{
    return Format(FX_LINE_MessageBoxA, FX_NULL, text.c_str(), EventSource, BoxStyle);
}

std::string MessageBoxPrefix() { return Format(FX_CALL(MessageBoxA) FX_BOX_HEAD, FX_NULL); }

std::string MessageBoxSuffix() { return Format(FX_BOX_TAIL, EventSource, BoxStyle); }

std::string StartLine(int32_t cell, uint32_t option)
{
    // The first slot is the address of this function's own copy of the cell. It stays valid until
    // the return, and the line is complete by then.
    const uint32_t slot[] = {Slot(&cell), option};
    return Format(FX_LINE_scmStart(slot));
}

std::string StopLine(int32_t cell, uint32_t option)
{
    const uint32_t slot[] = {Slot(&cell), option};
    return Format(FX_LINE_scmStop(slot));
}

std::string EventLogInstallLine(int32_t handle, const char *source, uint32_t a3, uint32_t a4, uint32_t a5)
{
    const uint32_t slot[] = {(uint32_t)handle, Slot(source), a3, a4, a5};
    return Format(FX_LINE_scmEventLogInstall(slot));
}

std::string EventLogUninstallLine(uint32_t a1, uint32_t a2, uint32_t a3)
{
    const uint32_t slot[] = {a1, a2, a3};
    return Format(FX_LINE_scmEventLogUninstall(slot));
}

std::string EventLogOpenLine(int32_t handle, int32_t eventLog, const char *source, uint32_t a4)
{
    const uint32_t slot[] = {(uint32_t)handle, Slot(source), Slot(&eventLog), a4};
    return Format(FX_LINE_scmEventLogOpen(slot));
}

std::string EventLogCloseLine(int32_t handle, int32_t eventLog)
{
    const uint32_t slot[] = {(uint32_t)handle, Slot(&eventLog)};
    return Format(FX_LINE_scmEventLogClose(slot));
}

std::string EventLogWriteLine(int32_t handle, int32_t eventLog, int32_t type, const std::string &text)
{
    // No category text, no data; any list will do, so the array's own address.
    const uint32_t slot[] = {(uint32_t)handle, (uint32_t)eventLog, (uint32_t)type, Slot(""), Slot(text.c_str()), 0, 0,
                             Slot(&slot)};
    return Format(FX_LINE_scmEventLogWriteTextV(slot));
}

// The casts to long match the %ld that ParseEventLogWrite reads these numbers back with; a
// variadic call does not convert arguments to what its format names.
std::string EventLogWritePrefix(int32_t handle, int32_t eventLog, int32_t type)
{
    return Format(FX_CALL(scmEventLogWriteTextV) FX_WRITE_TEXT_HEAD, (long)handle, (long)eventLog, (long)type, "");
}

std::string EventLogWriteSuffix() { return Format(FX_WRITE_TEXT_TAIL, "", 0ul, FX_NULL, FX_LIST); }

// On false, the numbers in w may already have been overwritten; Text is set only on success.
bool ParseEventLogWrite(const std::string &line, EventLogWrite *w)
{
    if (sscanf(line.c_str(), FX_CALL(scmEventLogWriteTextV) "%ld, %ld, %ld", &w->Handle, &w->EventLog, &w->Type) != 3)
        return false;
    // Scanning three numbers does not prove the rest of the line, so both ends are rebuilt from
    // them and compared exactly.
    const std::string head = EventLogWritePrefix(w->Handle, w->EventLog, w->Type), tail = EventLogWriteSuffix();
    // The length test comes first, so the tail's start cannot wrap below zero and head and tail
    // cannot share characters. With a head of 50 and a tail of 20, a line of 60 is refused.
    if (line.size() < head.size() + tail.size() || line.compare(0, head.size(), head) != 0 ||
        line.compare(line.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    w->Text = line.substr(head.size(), line.size() - head.size() - tail.size());
    return true;
}

// Compares inside the whole log instead of splitting it into lines, since a text with line ends
// would be torn apart by a split.
bool HasEventLogWrite(const std::string &log, int32_t type, const std::string &text)
{
    const std::string call = CALLED(scmEventLogWriteTextV);
    for (size_t at = log.find(call); at != std::string::npos; at = log.find(call, at + 1)) {
        long handle, eventLog, logged;
        // A call's name counts only at the start of the log or right after a line end, so a
        // mention in the middle of a line is passed over.
        if ((at != 0 && log[at - 1] != '\n') ||
            sscanf(log.c_str() + at, FX_CALL(scmEventLogWriteTextV) "%ld, %ld, %ld", &handle, &eventLog, &logged) != 3 ||
            logged != type)
            continue;
        // The handles found in the log go into the expected line, which leaves type and text to
        // decide. The added line end stops a longer line from matching by its beginning.
        const std::string line = EventLogWriteLine(handle, eventLog, type, text) + "\n";
        if (log.compare(at, line.size(), line) == 0)
            return true;
    }
    return false;
}

std::string EventLogWriteVLine(const uint32_t (&a)[6], const void *a7, bool list)
{
    // Only the presence of the list is chosen here: the address of the array stands for one, 0 for
    // none.
    const uint32_t slot[] = {a[0], a[1], a[2], a[3], a[4], a[5], Slot(a7), list ? Slot(&a) : 0};
    return Format(FX_LINE_scmEventLogWriteV(slot));
}

std::string VerQueryValueLine(int32_t handle, const std::string &rule, const std::string &key)
{
    const uint32_t slot[] = {(uint32_t)handle, Slot(rule.c_str()), Slot(key.c_str())};
    return Format(FX_LINE_scmVerQueryValue(slot));
}

std::string LocateFileLine(int32_t handle, const std::string &rule)
{
    const uint32_t slot[] = {(uint32_t)handle, 0, Slot(rule.c_str())};
    return Format(FX_LINE_scmModLocateFile(slot));
}

std::string FreeTextLine(int32_t handle, const std::string &text)
{
    const uint32_t slot[] = {(uint32_t)handle, Slot(text.c_str())};
    return Format(FX_LINE_scmFreeASCIIZ(slot));
}

std::string GetFileVerByCompIDLine(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, const void *a5)
{
    const uint32_t slot[] = {a1, a2, a3, a4, Slot(a5)};
    return Format(FX_LINE_scmGetFileVerByCompID(slot));
}

std::string GetFileVerSizeByCompIDLine(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4)
{
    const uint32_t slot[] = {a1, a2, a3, a4};
    return Format(FX_LINE_scmGetFileVerSizeByCompID(slot));
}

std::string ImplCallLine(const char *name, int bytes, const std::vector<uint32_t> &slots)
{
    std::string line = ImplCallPrefix(name, bytes);
    // The first slot has a format of its own and later ones use the next format; with no slots the
    // line is just the prefix and the end.
    for (size_t j = 0; j < slots.size(); ++j)
        line += Format(j ? FX_IMPL_NEXT : FX_IMPL_FIRST, (unsigned long)slots[j]);
    return line + FX_IMPL_END;
}

std::string ImplCallPrefix(const char *name, int bytes) { return Format(FX_IMPL_NAME, name, bytes); }

std::string DetachFirstLine(unsigned long drop, unsigned long stop) { return Format(FX_LINE_DetachFirst, drop, stop); }

std::string DetachAnswerLine(const char *name, unsigned long answer)
{
    return Format(FX_LINE_DetachAnswer, name, answer);
}
