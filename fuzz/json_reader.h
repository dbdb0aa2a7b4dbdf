// The doctor's JSON read back with nlohmann-json, in a file of its own that
// is built without the fuzzer's coverage: the reference parser's branches
// are not the reader's, and would only swell the corpus and slow the run.
#ifndef FUZZ_JSON_READER_H
#define FUZZ_JSON_READER_H

#include <stdint.h>

#include <string>
#include <vector>

struct ReadFact {
    bool Ok;
    bool HasStatus;
    uint64_t Status;
    std::string Part, Text, Subject;
};

// {"facts":[fact...],"verdict":fact,"exit":N}, each fact exactly the five
// fields {"part","ok","text","subject","status"} of their types, in the
// order the writer gives them; false with the reason when the text is not
// valid JSON or not of that shape.
bool ReadDoctorJson(const std::string &text, std::vector<ReadFact> *facts, ReadFact *verdict, int64_t *exitCode,
                    std::string *why);

#endif
