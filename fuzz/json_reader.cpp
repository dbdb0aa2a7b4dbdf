#include "json_reader.h"

#include <nlohmann/json.hpp>

namespace {

bool ReadFactObject(const nlohmann::json &j, ReadFact *fact, std::string *why)
{
    if (!j.is_object() || j.size() != 5 || !j.contains("part") || !j.contains("ok") || !j.contains("text") ||
        !j.contains("subject") || !j.contains("status")) {
        *why = "not an object of the five fields: " + j.dump();
        return false;
    }
    const nlohmann::json &status = j["status"];
    if (!j["part"].is_string() || !j["text"].is_string() || !j["subject"].is_string() || !j["ok"].is_boolean() ||
        !(status.is_null() || status.is_number_unsigned())) {
        *why = "a field of another type: " + j.dump();
        return false;
    }
    fact->Ok = j["ok"].get<bool>();
    fact->HasStatus = !status.is_null();
    fact->Status = fact->HasStatus ? status.get<uint64_t>() : 0;
    fact->Part = j["part"].get<std::string>();
    fact->Text = j["text"].get<std::string>();
    fact->Subject = j["subject"].get<std::string>();
    return true;
}

}  // namespace

bool ReadDoctorJson(const std::string &text, std::vector<ReadFact> *facts, ReadFact *verdict, int64_t *exitCode,
                    std::string *why)
{
    nlohmann::json j;
    try {
        j = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception &e) {
        *why = std::string("not JSON: ") + e.what();
        return false;
    }
    if (!j.is_object() || j.size() != 3 || !j.contains("facts") || !j["facts"].is_array() ||
        !j.contains("verdict") || !j.contains("exit") || !j["exit"].is_number_integer()) {
        *why = "not {facts, verdict, exit}";
        return false;
    }
    facts->clear();
    for (const nlohmann::json &f : j["facts"]) {
        facts->emplace_back();
        if (!ReadFactObject(f, &facts->back(), why))
            return false;
    }
    *exitCode = j["exit"].get<int64_t>();
    return ReadFactObject(j["verdict"], verdict, why);
}
