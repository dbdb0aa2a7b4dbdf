#include "log_lines.h"

#include <stdarg.h>
#include <stdio.h>

const char AnyServicesCall[] = "scm";
const char AnyImplCall[] = "_";
const char BindingRule[] = "lib:///*.dll;platform=w3;type=DIF;version=1.00..1.ff";
const char EventSource[] = "BootstrapLdr";
const char DetachPrefix[] = FX_DETACH;

namespace {
const unsigned BoxStyle = 0x2000;  // task-modal, no icon
}  // namespace

std::string Format(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int n = vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(n + 1, '\0');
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

std::string MessageBoxLine(const std::string &text)
{
    return Format(FX_LINE_MessageBoxA, FX_NULL, text.c_str(), EventSource, BoxStyle);
}

std::string MessageBoxPrefix() { return Format(FX_CALL(MessageBoxA) FX_BOX_HEAD, FX_NULL); }

std::string MessageBoxSuffix() { return Format(FX_BOX_TAIL, EventSource, BoxStyle); }

std::string StartLine(int32_t cell, uint32_t option)
{
    return Format(FX_LINE_scmStart, (long)cell, (unsigned long)option);
}

std::string StopLine(int32_t cell, uint32_t option) { return Format(FX_LINE_scmStop, (long)cell, (unsigned long)option); }

std::string EventLogInstallLine(int32_t handle, const char *source, uint32_t a3, uint32_t a4, uint32_t a5)
{
    return Format(FX_LINE_scmEventLogInstall, (long)handle, source, (unsigned long)a3, (unsigned long)a4,
                  (unsigned long)a5);
}

std::string EventLogUninstallLine(uint32_t a1, uint32_t a2, uint32_t a3)
{
    return Format(FX_LINE_scmEventLogUninstall, (unsigned long)a1, (unsigned long)a2, (unsigned long)a3);
}

std::string EventLogOpenLine(int32_t handle, int32_t eventLog, const char *source, uint32_t a4)
{
    return Format(FX_LINE_scmEventLogOpen, (long)handle, source, (long)eventLog, (unsigned long)a4);
}

std::string EventLogCloseLine(int32_t handle, int32_t eventLog)
{
    return Format(FX_LINE_scmEventLogClose, (long)handle, (long)eventLog);
}

std::string EventLogWriteLine(int32_t handle, int32_t eventLog, int32_t type, const std::string &text)
{
    return Format(FX_LINE_scmEventLogWriteTextV, (long)handle, (long)eventLog, (long)type, "", text.c_str(), 0ul,
                  FX_NULL, FX_LIST);
}

std::string EventLogWritePrefix(int32_t handle, int32_t eventLog, int32_t type)
{
    return Format(FX_CALL(scmEventLogWriteTextV) FX_WRITE_TEXT_HEAD, (long)handle, (long)eventLog, (long)type, "");
}

std::string EventLogWriteSuffix() { return Format(FX_WRITE_TEXT_TAIL, "", 0ul, FX_NULL, FX_LIST); }

std::string EventLogWriteVLine(const uint32_t (&a)[6], const void *a7, bool list)
{
    return Format(FX_LINE_scmEventLogWriteV, (unsigned long)a[0], (unsigned long)a[1], (unsigned long)a[2],
                  (unsigned long)a[3], (unsigned long)a[4], (unsigned long)a[5], a7, list ? FX_LIST : FX_NULL);
}

std::string VerQueryValueLine(int32_t handle, const std::string &rule, const std::string &key)
{
    return Format(FX_LINE_scmVerQueryValue, (long)handle, rule.c_str(), key.c_str());
}

std::string LocateFileLine(int32_t handle, const std::string &rule)
{
    return Format(FX_LINE_scmModLocateFile, (long)handle, FX_NULL, rule.c_str());
}

std::string FreeTextLine(int32_t handle, const std::string &text)
{
    return Format(FX_LINE_scmFreeASCIIZ, (long)handle, text.c_str());
}

std::string GetFileVerByCompIDLine(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, const void *a5)
{
    return Format(FX_LINE_scmGetFileVerByCompID, (unsigned long)a1, (unsigned long)a2, (unsigned long)a3,
                  (unsigned long)a4, a5);
}

std::string GetFileVerSizeByCompIDLine(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4)
{
    return Format(FX_LINE_scmGetFileVerSizeByCompID, (unsigned long)a1, (unsigned long)a2, (unsigned long)a3,
                  (unsigned long)a4);
}

std::string ImplCallLine(const char *name, int bytes, const std::vector<uint32_t> &slots)
{
    std::string line = ImplCallPrefix(name, bytes);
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
