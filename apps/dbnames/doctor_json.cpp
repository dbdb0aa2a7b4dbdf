/*
 * Turns the doctor's facts and verdict into one line of JSON by appending to a string. Each fact
 * passes through Object, which has its text escaped by JsonString and joins the members with
 * Field. JsonString steps through its input by the lengths SequenceLength reports, so that check
 * alone decides which bytes are copied and which are replaced.
 */
#include "doctor_json.h"

namespace {

const char Hex[] = "0123456789abcdef";

// The length of the UTF-8 sequence at `at` (1 to 4), or 0 when the bytes
// there are not one: overlong forms, surrogates and values past U+10FFFF
// are not.
size_t SequenceLength(const std::string &text, size_t at)
{
    // `at` must be below text.size(). C0, C1 and F5 to FF fall through to 0, as no valid sequence
    // starts with them.
    unsigned char lead = (unsigned char)text[at];
    if (lead < 0x80)
        return 1;
    size_t length;
    uint32_t value;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
    } else {
        return 0;
    }
    if (text.size() - at < length)
        return 0;
    for (size_t i = 1; i < length; ++i) {
        unsigned char c = (unsigned char)text[at + i];
        if ((c & 0xC0) != 0x80)
            return 0;
        value = value << 6 | (c & 0x3F);
    }
    // Indexed by length: the smallest value that needs that many bytes. E0 80 AF decodes to 0x2F,
    // below 0x800, so it is refused as overlong.
    const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < least[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    return length;
}

// `value` must already be JSON, since it goes in unquoted; `name` is not escaped.
void Field(std::string *out, const char *name, const std::string &value)
{
    *out += '"';
    *out += name;
    *out += "\":";
    *out += value;
}

std::string Object(const DoctorFact &fact)
{
    std::string out = "{";
    Field(&out, "part", JsonString(fact.Part));
    out += ',';
    Field(&out, "ok", fact.Ok ? "true" : "false");
    out += ',';
    Field(&out, "text", JsonString(fact.Text));
    out += ',';
    Field(&out, "subject", JsonString(fact.Subject));
    out += ',';
    Field(&out, "status", fact.HasStatus ? std::to_string(fact.Status) : "null");
    return out + "}";
}

}  // namespace

std::string JsonString(const std::string &utf8)
{
    std::string out = "\"";
    for (size_t at = 0; at < utf8.size();) {
        unsigned char c = (unsigned char)utf8[at];
        size_t length = SequenceLength(utf8, at);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            // Skips one byte only, so the next is judged afresh: E2 82 41 gives two replacement
            // characters, then "A".
            ++at;
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += (char)c;
            ++at;
        } else if (c < 0x20 || c == 0x7F) {
            out += "\\u00";
            out += Hex[c >> 4];
            out += Hex[c & 15];
            ++at;
        } else {
            out.append(utf8, at, length);
            at += length;
        }
    }
    return out + "\"";
}

std::string DoctorJson(const std::vector<DoctorFact> &facts, const DoctorFact &verdict, int exitCode)
{
    std::string out = "{\"facts\":[";
    for (size_t i = 0; i < facts.size(); ++i) {
        if (i > 0)
            out += ',';
        out += Object(facts[i]);
    }
    out += "],";
    Field(&out, "verdict", Object(verdict));
    out += ',';
    Field(&out, "exit", std::to_string(exitCode));
    return out + "}";
}
