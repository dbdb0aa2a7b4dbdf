#include "listing.h"

#include <string.h>

#include <algorithm>

#include "dbnsample.h"

const char *LocationName(int32_t location)
{
    return location == DBN_REMOTE ? "remote" : "local";
}

std::string NamesText(const std::vector<std::string> &names)
{
    std::string text;
    for (const std::string &n : names)
        text.append(n).append(1, '\n');
    return text;
}

std::string LongText(const StoreEntries &entries)
{
    const char *const heading[] = {"NAME", "LOCATION", "HOST", "INFORMATION"};
    size_t widths[3] = {strlen(heading[0]), strlen(heading[1]), strlen(heading[2])};
    for (const StoreEntry &e : entries) {
        widths[0] = std::max(widths[0], e.Name.size());
        widths[1] = std::max(widths[1], strlen(LocationName(e.Location)));
        widths[2] = std::max(widths[2], e.Host.size());
    }
    std::string text;
    auto row = [&](const std::string &name, const std::string &location, const std::string &host,
                   const std::string &info) {
        text.append(name).append(widths[0] - name.size() + 2, ' ');
        text.append(location).append(widths[1] - location.size() + 2, ' ');
        text.append(host);
        // No padding after the last text of a line.
        if (!info.empty())
            text.append(widths[2] - host.size() + 2, ' ').append(info);
        else
            while (!text.empty() && text.back() == ' ')
                text.pop_back();
        text.append(1, '\n');
    };
    row(heading[0], heading[1], heading[2], heading[3]);
    for (const StoreEntry &e : entries)
        row(e.Name, LocationName(e.Location), e.Host, e.Info);
    return text;
}

std::string EntryText(const StoreEntry &entry)
{
    return "name: " + entry.Name + "\nlocation: " + LocationName(entry.Location) + "\nhost: " + entry.Host +
           "\ninfo: " + entry.Info + "\n";
}
