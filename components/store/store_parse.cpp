/*
 * Turns the bytes of a store into entries in folded name order, and such entries back into bytes.
 * ParseStoreText walks the text once, line by line: the first line must match the header, each
 * line up to the closing one goes through ParseEntry, and then the list is sorted and searched for
 * duplicates. Every fault leaves through Fail, so a caller gets either the whole list or an empty
 * one. Sorting, the duplicate test and FindStorePlace all compare names with CompareFolded, and
 * the binary search works only while they agree.
 */
#include "store_parse.h"

#include <string.h>

#include <algorithm>

#include "dbnsample.h"
#include "log_lines.h"
#include "text.h"

namespace {

const char Header[] = "# dbnames store 1";
const char EndPrefix[] = "# end ";
const size_t ShownMax = 80;  // bytes of a bad line that a fault shows


// A line for people: printable ASCII as is, any other byte as \xNN, so a
// forged line can never pass for output of ours.
std::string Excerpt(const char *line, size_t length)
{
    static const char Hex[] = "0123456789ABCDEF";
    std::string shown;
    for (size_t i = 0; i < length && i < ShownMax; ++i) {
        unsigned char c = (unsigned char)line[i];
        // The backslash is escaped too, as \x5C, so that a literal "\x09" in the file cannot be
        // confused with a tab, which is shown as \x09.
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            shown.push_back((char)c);
        } else {
            shown += "\\x";
            shown.push_back(Hex[c >> 4]);
            shown.push_back(Hex[c & 15]);
        }
    }
    if (length > ShownMax)
        shown += "...";
    return shown;
}

// Empties the list, so no caller can go on with the entries read before the fault, and hands the
// status back so that a check can report and return in one statement.
uint32_t Fail(uint32_t status, uint32_t line, const std::string &text, StoreFault *fault, StoreEntries *entries)
{
    entries->clear();
    fault->Line = line;
    fault->Text = text;
    return status;
}

// The match is exact and minds letter case: "Local" is refused, and *location is then left as it
// was.
bool ParseLocation(const char *text, size_t length, int32_t *location)
{
    if (length == 5 && memcmp(text, "local", 5) == 0)
        *location = DBN_LOCAL;
    else if (length == 6 && memcmp(text, "remote", 6) == 0)
        *location = DBN_REMOTE;
    else
        return false;
    return true;
}

// "NAME<TAB>local|remote<TAB>host<TAB>info": the reason it is not, or null.
const char *ParseEntry(const char *line, size_t length, StoreEntry *entry)
{
    const char *end = line + length;
    // Each search starts just past the tab before it. For
    // "SALES<TAB>local<TAB>db1.example<TAB>Sales figures" the tabs are found at 5, 11 and 23; a
    // fourth tab anywhere after that refuses the line.
    const char *a = (const char *)memchr(line, '\t', length);
    const char *b = a == nullptr ? nullptr : (const char *)memchr(a + 1, '\t', (size_t)(end - a - 1));
    const char *c = b == nullptr ? nullptr : (const char *)memchr(b + 1, '\t', (size_t)(end - b - 1));
    if (c == nullptr || memchr(c + 1, '\t', (size_t)(end - c - 1)) != nullptr)
        return "not four fields separated by tabs";
    if (!ParseLocation(a + 1, (size_t)(b - a - 1), &entry->Location))
        return "the location is neither local nor remote";
    entry->Name.assign(line, a);
    // ValidStoreName sees a C string and so stops at a NUL byte. Comparing the lengths refuses a
    // name with a NUL inside, whose tail would otherwise go unchecked.
    if (!ValidStoreName(entry->Name.c_str()) || strlen(entry->Name.c_str()) != entry->Name.size())
        return "not a valid database name";
    entry->Host.assign(b + 1, c);
    if (!ValidText(entry->Host.data(), entry->Host.size(), DBN_HOST_MAX))
        return "the host is too long or holds a control character";
    entry->Info.assign(c + 1, end);
    if (!ValidText(entry->Info.data(), entry->Info.size(), DBN_INFO_MAX))
        return "the information text is too long or holds a control character";
    return nullptr;
}

bool Is(const char *line, size_t length, const std::string &expected)
{
    // The lengths are compared first, so memcmp stays inside the line and a mere prefix does not
    // match.
    return length == expected.size() && memcmp(line, expected.data(), length) == 0;
}

}  // namespace

bool ValidStoreName(const char *name)
{
    return ValidWord(name, "_-.$", DBN_NAME_MAX);
}

const char *StoreLocationName(int32_t location)
{
    return location == DBN_REMOTE ? "remote" : "local";
}

size_t FindStorePlace(const StoreEntries &entries, const char *name, bool *found)
{
    size_t length = strlen(name);
    // Entries must already be in StoreFoldedLess order. The search stops at the first entry not
    // below the name, so one equality test there settles *found. The place may be entries.size(),
    // which is why the end is tested before it is dereferenced.
    auto place = std::lower_bound(entries.begin(), entries.end(), name, [&](const StoreEntry &e, const char *n) {
        return CompareFolded(e.Name.data(), e.Name.size(), n, length) < 0;
    });
    *found = place != entries.end() && CompareFolded(place->Name.data(), place->Name.size(), name, length) == 0;
    return (size_t)(place - entries.begin());
}

uint32_t ParseStoreText(const char *bytes, size_t size, StoreEntries *entries, StoreFault *fault)
{
    entries->clear();
    fault->Line = 0;
    fault->Text.clear();
    if (size > (size_t)DBN_STORE_SIZE_MAX)
        return Fail(Dbn_StatusDbnStoreTooLarge, 0, "larger than the limit", fault, entries);
    // Counted first, so that a store of too many names fails before any work.
    size_t lines = (size_t)std::count(bytes, bytes + size, '\n');
    // The 2 stands for the header and the closing line, so a store of exactly DBN_NAMES_MAX names
    // still passes.
    if (lines > (size_t)DBN_NAMES_MAX + 2)
        return Fail(Dbn_StatusDbnStoreTooLarge, 0, "more names than the limit", fault, entries);
    if (size == 0)
        return Fail(Dbn_StatusDbnStoreCorrupt, 1, "the file is empty", fault, entries);
    // Without the test, fewer than two lines would wrap the unsigned subtraction round to a huge
    // size.
    entries->reserve(lines >= 2 ? lines - 2 : 0);
    size_t at = 0;
    uint32_t number = 0;
    bool closed = false;
    while (at < size) {
        const char *line = bytes + at;
        const char *newline = (const char *)memchr(line, '\n', size - at);
        ++number;
        if (newline == nullptr)
            return Fail(Dbn_StatusDbnStoreCorrupt, number,
                        "the last line is not ended (the file was cut short): " + Excerpt(line, size - at), fault,
                        entries);
        size_t length = (size_t)(newline - line);
        // Moves on by the full length before the CR is cut off: "AB\r\n" advances 4 bytes and
        // leaves a length of 2.
        at += length + 1;
        if (length > 0 && line[length - 1] == '\r')
            --length;
        // Tested before anything else, so even an empty line or a second closing line is refused
        // here.
        if (closed)
            return Fail(Dbn_StatusDbnStoreCorrupt, number, "a line after the closing line: " + Excerpt(line, length),
                        fault, entries);
        if (number == 1) {
            // A log or trace named by the store's path makes its file first.
            const char *writer = EventLogLineStart((const uint8_t *)line, length) ? "the event log's (MORVANE_LOG)"
                                 : TraceLineStart((const uint8_t *)line, length) ? "the locator trace's (MORVANE_TRACE)"
                                                                                 : nullptr;
            if (writer != nullptr)
                return Fail(Dbn_StatusDbnStoreCorrupt, 1,
                            std::string("not a store: its first line is ") + writer + ", which made this file: " +
                                Excerpt(line, length),
                            fault, entries);
            if (!Is(line, length, Header))
                return Fail(Dbn_StatusDbnStoreCorrupt, 1, "not the store's first line: " + Excerpt(line, length),
                            fault, entries);
            continue;
        }
        // sizeof counts the terminating NUL, hence the - 1. The whole line is then compared with
        // the expected text: after two entries only "# end 2" passes, not "# end 02".
        if (length >= sizeof EndPrefix - 1 && memcmp(line, EndPrefix, sizeof EndPrefix - 1) == 0) {
            if (!Is(line, length, EndPrefix + std::to_string(entries->size())))
                return Fail(Dbn_StatusDbnStoreCorrupt, number,
                            "the closing line does not count the " + std::to_string(entries->size()) +
                                " names above it: " + Excerpt(line, length),
                            fault, entries);
            closed = true;
            continue;
        }
        StoreEntry entry;
        const char *wrong = ParseEntry(line, length, &entry);
        if (wrong != nullptr)
            return Fail(Dbn_StatusDbnStoreCorrupt, number, std::string(wrong) + ": " + Excerpt(line, length), fault,
                        entries);
        entries->push_back(std::move(entry));
    }
    if (!closed)
        return Fail(Dbn_StatusDbnStoreCorrupt, number + 1, "the closing line is missing (the file was cut short)",
                    fault, entries);
    // Two entries of one folded spelling are a fault in any order.
    if (!std::is_sorted(entries->begin(), entries->end(), StoreFoldedLess))
        std::stable_sort(entries->begin(), entries->end(), StoreFoldedLess);
    // In a sorted list a neighbour is never below the one before it, so "not less" can only mean
    // equal.
    auto same = [](const StoreEntry &a, const StoreEntry &b) { return !StoreFoldedLess(a, b); };
    auto twice = std::adjacent_find(entries->begin(), entries->end(), same);
    if (twice != entries->end()) {
        std::string name = twice[1].Name;
        // The line of the second one, for the person who edits the file.
        uint32_t line = 0;
        size_t seen = 0;
        for (size_t i = 0, n = 0; i < size; ++i) {
            if (bytes[i] != '\n')
                continue;
            ++n;
            const char *start = bytes + (i + 1);
            size_t rest = size - (i + 1);
            if (rest > name.size() && CompareFolded(start, name.size(), name.data(), name.size()) == 0 && start[name.size()] == '\t' &&
                ++seen == 2) {
                line = (uint32_t)n + 1;
                break;
            }
        }
        return Fail(Dbn_StatusDbnStoreCorrupt, line, "the name " + name + " stands twice", fault, entries);
    }
    return 0;
}

// Fields are written unchecked, so they must already keep to the rules ParseEntry applies; a tab
// inside one would make its line unreadable.
std::string FormatStoreText(const StoreEntries &entries)
{
    size_t size = sizeof Header + 2 + sizeof EndPrefix + 12;
    // The 12 covers three tabs, CR LF and the longest location word: 3 + 2 + 6 = 11.
    for (const StoreEntry &entry : entries)
        size += entry.Name.size() + entry.Host.size() + entry.Info.size() + 12;
    std::string text;
    text.reserve(size);
    text.append(Header).append("\r\n");
    for (const StoreEntry &entry : entries) {
        text.append(entry.Name).push_back('\t');
        text.append(StoreLocationName(entry.Location)).push_back('\t');
        text.append(entry.Host).push_back('\t');
        text.append(entry.Info).append("\r\n");
    }
    text.append(EndPrefix).append(std::to_string(entries.size())).append("\r\n");
    return text;
}

// Names that differ only in letter case are neither less than the other, which is how duplicates
// are recognised.
bool StoreFoldedLess(const StoreEntry &a, const StoreEntry &b)
{
    return CompareFolded(a.Name.data(), a.Name.size(), b.Name.data(), b.Name.size()) < 0;
}
