// The database store's reading of its ODBC connection string: the masking
// that every shown or logged form of the setting goes through, and the
// look-up of one attribute.
//
// Input: NUL-separated chunks, each one attribute of a connection string
// written as the ODBC grammar allows: a flags byte, then the key and the
// value split at the first '='. Flags: 1 the value in braces (a '}' in it
// doubled), 2 spaces around the key, 4 spaces around the value, 8 the key
// a spelling of PWD, 16 a spelling of Password (bits 5 to 7 choose the
// letter case); 8 and 16 together a secret nested in another attribute's
// value, with 1 a password keyword of pqopt={...} (libpq's options), else
// the password of a URI's user part in Database=. The last chunk's
// attribute is left without its ';'.
//
// Properties: whatever the spelling, braces, spaces or nesting, no byte of
// a secret's value (the value of PWD or Password, a nested password) is in
// the masked string,
// and every other value is there as written; an attribute asked for
// answers its value (the first of that key) with the braces taken off, a
// key of none of them nothing; a masked string masks to itself. Any input, taken whole as a string, masks
// to a string that masks to itself.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "check.h"
#include "inputs.h"
#include "odbc_conn_parse.h"
#include "text.h"

namespace {

// Written into every secret value and taken out of everything else, so
// that a secret's bytes are told from the rest.
const char SecretMark = '\x07';

struct Written {
    std::string Key;    // as the string spells it, spaces aside
    std::string Value;  // as read back: braces off
    std::string Shown;  // as written: braces and doubled '}' too
    bool Secret;
};

std::string Cased(const char *word, uint8_t bits)
{
    std::string out = word;
    for (size_t i = 0; i < out.size(); ++i)
        if (bits & (1u << (i % 3)))
            out[i] = (char)(out[i] - 'a' + 'A');
    return out;
}

bool IsSecretKey(const std::string &key)
{
    return CompareFolded(key.data(), key.size(), "pwd", 3) == 0 ||
           CompareFolded(key.data(), key.size(), "password", 8) == 0;
}

// The key's own characters: what a key may hold and still be read as one.
std::string KeyOf(const std::string &text)
{
    std::string key;
    for (char c : text)
        if (c != '=' && c != ';' && c != ' ' && c != '\t' && c != SecretMark && c != '{' && c != '}')
            key += c;
    return key.empty() ? "Server" : key;
}

void CheckMasksToItself(const std::string &masked)
{
    FUZZ_CHECK(OdbcMaskSecrets(masked.data(), masked.size()) == masked, "masking twice changes \"%s\"",
               masked.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Any bytes at all.
    CheckMasksToItself(OdbcMaskSecrets((const char *)data, size));

    std::vector<std::string> chunks = Chunks(data, size);
    std::string text;
    std::vector<Written> written;
    for (size_t c = 0; c < chunks.size(); ++c) {
        const std::string &chunk = chunks[c];
        uint8_t flags = chunk.empty() ? 0 : (uint8_t)chunk[0];
        std::string body = chunk.empty() ? "" : chunk.substr(1);
        size_t equals = body.find('=');
        std::string key = KeyOf(body.substr(0, equals));
        if ((flags & 24) == 24) {
            // A secret of characters that end neither the URI's user part
            // nor libpq's value.
            std::string secret;
            for (char ch : body)
                if (ch != SecretMark && strchr("@/?#&;{}'\"\\= \t\n\r\f\v", ch) == nullptr && ch != '\0')
                    secret += ch;
            std::string nested = SecretMark + secret + SecretMark;
            std::string value, shown;
            if (flags & 1) {
                key = Cased("pqopt", flags >> 5);
                value = "host=h " + Cased("password", flags >> 5) + (flags & 4 ? " = " : "=") + nested + " port=5";
                shown = "{" + value + "}";
            } else {
                key = "Database";
                value = shown = "postgresql://" + Cased("alice", flags >> 5) + ":" + nested + "@db7/names";
            }
            text += key + "=" + shown;
            if (c + 1 < chunks.size())
                text += ';';
            written.push_back({key, value, shown, true});
            continue;
        }
        if (flags & 8)
            key = Cased("pwd", flags >> 5);
        else if (flags & 16)
            key = Cased("password", flags >> 5);
        if (CompareFolded(key.data(), key.size(), "pqopt", 5) == 0)
            key = "Server";  // its nested secrets are the flags' to write
        bool secret = IsSecretKey(key);
        std::string value;
        // A value that is no secret holds no URI's user part or query.
        for (char ch : equals == std::string::npos ? std::string() : body.substr(equals + 1))
            if (ch != SecretMark && (secret || (ch != '@' && ch != '?' && ch != '&')))
                value += ch;
        bool braced = (flags & 1) != 0;
        if (!braced) {
            // Unbraced, a value ends at ';', and spaces around it or a '{'
            // at its start would be read otherwise.
            std::string plain;
            for (char ch : value)
                if (ch != ';' && ch != '{' && ch != '}' && ch != ' ' && ch != '\t')
                    plain += ch;
            value = plain;
        }
        if (secret)
            value = SecretMark + value + SecretMark;
        std::string pad = (flags & 2) ? " " : "";
        std::string around = (flags & 4) ? " " : "";
        std::string shown = value;
        if (braced) {
            shown = "{";
            for (char ch : value)
                shown += ch == '}' ? std::string("}}") : std::string(1, ch);
            shown += '}';
        }
        text += pad + key + pad + "=" + around + shown + around;
        if (c + 1 < chunks.size())
            text += ';';
        written.push_back({key, value, shown, secret});
    }

    // A key that no attribute has answers nothing.
    const char absent[] = "NoSuchKey";
    bool named = false;
    for (const Written &w : written)
        named = named || CompareFolded(w.Key.data(), w.Key.size(), absent, sizeof absent - 1) == 0;
    std::string ignored;
    FUZZ_CHECK(named || !OdbcAttribute(text.data(), text.size(), absent, &ignored), "%s answers \"%s\" in \"%s\"",
               absent, ignored.c_str(), text.c_str());

    std::string masked = OdbcMaskSecrets(text.data(), text.size());
    FUZZ_CHECK(masked.find(SecretMark) == std::string::npos, "a secret shows in \"%s\" masked from \"%s\"",
               masked.c_str(), text.c_str());
    CheckMasksToItself(masked);
    for (size_t i = 0; i < written.size(); ++i) {
        const Written &w = written[i];
        if (!w.Secret)
            FUZZ_CHECK(masked.find(w.Shown) != std::string::npos, "the value of %s is gone from \"%s\"",
                       w.Key.c_str(), masked.c_str());
        bool first = true;
        for (size_t j = 0; j < i; ++j)
            first = first && CompareFolded(written[j].Key.data(), written[j].Key.size(), w.Key.data(),
                                           w.Key.size()) != 0;
        if (!first)
            continue;
        std::string value;
        FUZZ_CHECK(OdbcAttribute(text.data(), text.size(), w.Key.c_str(), &value) && value == w.Value,
                   "%s answers \"%s\", not \"%s\", in \"%s\"", w.Key.c_str(), value.c_str(), w.Value.c_str(),
                   text.c_str());
    }
    return 0;
}
