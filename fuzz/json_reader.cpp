/*
 * Reads the doctor's JSON in two passes. The parser first reports each token to Events, which
 * keeps them in one flat list; a Walk then steps through that list and accepts just one order of
 * keys and types. Position in the list is the only state the walking functions share, so they must
 * run in the document's order.
 */
#include "json_reader.h"

#include <nlohmann/json.hpp>

namespace {

// What the parser reads, in order: the SAX interface, so that no tree of
// the document is built for each input.
struct Event {
    enum Kind { ObjectStart, ObjectEnd, ArrayStart, ArrayEnd, Key, String, Boolean, Unsigned, Integer, Null, Other };
    Kind What;
    std::string Text;
    uint64_t Number;
};

struct Events : nlohmann::json_sax<nlohmann::json> {
    std::vector<Event> List;
    std::string Error;
    // Returning true tells the parser to go on.
    bool Add(Event::Kind kind, std::string text = "", uint64_t number = 0)
    {
        List.push_back({kind, std::move(text), number});
        return true;
    }
    bool null() override { return Add(Event::Null); }
    bool boolean(bool v) override { return Add(Event::Boolean, "", v); }
    // A negative number is kept as its two's complement bits, so -1 is stored as 2^64 - 1 and the
    // cast back to int64_t restores it.
    bool number_integer(number_integer_t v) override { return Add(Event::Integer, "", (uint64_t)v); }
    bool number_unsigned(number_unsigned_t v) override { return Add(Event::Unsigned, "", v); }
    // No Take asks for Other, so a fraction or exponent anywhere fails the shape check.
    bool number_float(number_float_t, const string_t &) override { return Add(Event::Other); }
    bool string(string_t &v) override { return Add(Event::String, v); }
    bool binary(binary_t &) override { return Add(Event::Other); }
    bool start_object(std::size_t) override { return Add(Event::ObjectStart); }
    bool key(string_t &v) override { return Add(Event::Key, v); }
    bool end_object() override { return Add(Event::ObjectEnd); }
    bool start_array(std::size_t) override { return Add(Event::ArrayStart); }
    bool end_array() override { return Add(Event::ArrayEnd); }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &e) override
    {
        Error = e.what();
        return false;
    }
};

// A cursor over the events; it refers to the list without copying it, so the list must outlive it.
struct Walk {
    const std::vector<Event> &List;
    size_t At;
    // Moves on only when the event matches, so after a failed Take the caller can try another kind
    // at the same place.
    bool Take(Event::Kind kind, const char *text = nullptr)
    {
        if (At >= List.size() || List[At].What != kind || (text != nullptr && List[At].Text != text))
            return false;
        ++At;
        return true;
    }
    // Valid only after a Take has succeeded, since At must be at least 1.
    const Event &Last() const { return List[At - 1]; }
};

bool ReadFactObject(Walk *w, ReadFact *fact)
{
    if (!w->Take(Event::ObjectStart) || !w->Take(Event::Key, "part") || !w->Take(Event::String))
        return false;
    fact->Part = w->Last().Text;
    if (!w->Take(Event::Key, "ok") || !w->Take(Event::Boolean))
        return false;
    fact->Ok = w->Last().Number != 0;
    if (!w->Take(Event::Key, "text") || !w->Take(Event::String))
        return false;
    fact->Text = w->Last().Text;
    if (!w->Take(Event::Key, "subject") || !w->Take(Event::String))
        return false;
    fact->Subject = w->Last().Text;
    if (!w->Take(Event::Key, "status"))
        return false;
    // A null is consumed here and means no status; otherwise the cursor has not moved and the next
    // Take needs an unsigned number.
    fact->HasStatus = !w->Take(Event::Null);
    if (fact->HasStatus && !w->Take(Event::Unsigned))
        return false;
    fact->Status = fact->HasStatus ? w->Last().Number : 0;
    return w->Take(Event::ObjectEnd);
}

}  // namespace

bool ReadDoctorJson(const std::string &text, std::vector<ReadFact> *facts, ReadFact *verdict, int64_t *exitCode,
                    std::string *why)
{
    Events events;
    if (!nlohmann::json::sax_parse(text, &events)) {
        *why = "not JSON: " + events.Error;
        return false;
    }
    Walk w{events.List, 0};
    facts->clear();
    bool shaped = w.Take(Event::ObjectStart) && w.Take(Event::Key, "facts") && w.Take(Event::ArrayStart);
    // Each round reads one fact until the array's end. If the events run out, ReadFactObject fails
    // and ends the loop.
    while (shaped && !w.Take(Event::ArrayEnd)) {
        facts->emplace_back();
        shaped = ReadFactObject(&w, &facts->back());
    }
    // The parser reports numbers from zero up as Unsigned and negative ones as Integer, so an exit
    // code may come as either.
    shaped = shaped && w.Take(Event::Key, "verdict") && ReadFactObject(&w, verdict) && w.Take(Event::Key, "exit") &&
             (w.Take(Event::Unsigned) || w.Take(Event::Integer));
    if (shaped)
        *exitCode = (int64_t)w.Last().Number;
    if (!shaped || !w.Take(Event::ObjectEnd) || w.At != events.List.size()) {
        *why = "not {facts:[{part, ok, text, subject, status}...], verdict, exit} in that order";
        return false;
    }
    return true;
}
