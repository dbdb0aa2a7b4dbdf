#include "statuses.h"

#include "dbnsample.h"
#include "morvane.h"
#include "qarnith.h"

namespace {

const StatusText Statuses[] = {
    {0, "StatusSuccess", "success"},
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

const StatusText Unknown = {0, "StatusUnknown", "a status this program does not know"};

}  // namespace

const StatusText *DescribeStatus(unsigned code)
{
    for (const StatusText &s : Statuses) {
        if (s.Code == code)
            return &s;
    }
    return &Unknown;
}

std::string StatusLine(unsigned code)
{
    const StatusText *s = DescribeStatus(code);
    return std::to_string(code) + " " + s->Name + ": " + s->Meaning;
}
