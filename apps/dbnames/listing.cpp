#include "listing.h"

#include <string.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "dbnsample.h"
#include "wide_text.h"

namespace {

const char *LocationName(int32_t location)
{
    return location == DBN_REMOTE ? "remote" : "local";
}

// Texts are in the ANSI code page; JSON is UTF-8. Should a byte still not
// be UTF-8, it is written as U+FFFD rather than thrown over.
std::string Utf8(const std::string &ansi)
{
    std::wstring wide;
    return WideOfAnsi(ansi.c_str(), &wide) ? Utf8Of(wide) : ansi;
}

std::string Dumped(const nlohmann::ordered_json &value)
{
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

nlohmann::ordered_json JsonOf(const StoreEntry &entry)
{
    nlohmann::ordered_json object;
    object["name"] = Utf8(entry.Name);
    object["location"] = LocationName(entry.Location);
    object["host"] = Utf8(entry.Host);
    object["info"] = Utf8(entry.Info);
    return object;
}

}  // namespace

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

std::string NamesJson(const std::vector<std::string> &names)
{
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const std::string &n : names)
        list.push_back(Utf8(n));
    return Dumped(list);
}

std::string EntriesJson(const StoreEntries &entries)
{
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const StoreEntry &e : entries)
        list.push_back(JsonOf(e));
    return Dumped(list);
}

std::string EntryJson(const StoreEntry &entry)
{
    return Dumped(JsonOf(entry));
}
