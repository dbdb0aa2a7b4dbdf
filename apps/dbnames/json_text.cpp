#include "json_text.h"

#include <nlohmann/json.hpp>

#include "listing.h"
#include "wide_text.h"

namespace {

typedef nlohmann::ordered_json Json;

// A byte that is still not UTF-8 is written as U+FFFD rather than thrown
// over.
std::string Line(const Json &value)
{
    return value.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::string Utf8(const std::string &ansi)
{
    std::wstring wide;
    return WideOfAnsi(ansi.c_str(), &wide) ? Utf8Of(wide) : ansi;
}

Json JsonOf(const StoreEntry &entry)
{
    Json object;
    object["name"] = Utf8(entry.Name);
    object["location"] = LocationName(entry.Location);
    object["host"] = Utf8(entry.Host);
    object["info"] = Utf8(entry.Info);
    return object;
}

// The keys in the order readers have always seen them.
Json JsonOf(const DoctorFact &fact)
{
    Json object;
    object["part"] = fact.Part;
    object["ok"] = fact.Ok;
    object["text"] = fact.Text;
    object["subject"] = fact.Subject;
    object["status"] = fact.HasStatus ? Json(fact.Status) : Json(nullptr);
    return object;
}

}  // namespace

std::string NamesJson(const std::vector<std::string> &names)
{
    Json list = Json::array();
    for (const std::string &n : names)
        list.push_back(Utf8(n));
    return Line(list);
}

std::string EntriesJson(const StoreEntries &entries)
{
    Json list = Json::array();
    for (const StoreEntry &e : entries)
        list.push_back(JsonOf(e));
    return Line(list);
}

std::string EntryJson(const StoreEntry &entry)
{
    return Line(JsonOf(entry));
}

std::string DoctorJson(const std::vector<DoctorFact> &facts, const DoctorFact &verdict, int exitCode)
{
    Json report;
    report["facts"] = Json::array();
    for (const DoctorFact &f : facts)
        report["facts"].push_back(JsonOf(f));
    report["verdict"] = JsonOf(verdict);
    report["exit"] = exitCode;
    return Line(report);
}
