// How the targets cut their input into parts.
#ifndef FUZZ_INPUTS_H
#define FUZZ_INPUTS_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

// The input's parts between NUL bytes; one part at least.
inline std::vector<std::string> Chunks(const uint8_t *data, size_t size)
{
    std::vector<std::string> chunks(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            chunks.emplace_back();
        else
            chunks.back() += (char)data[i];
    }
    return chunks;
}

// Wide text, a unit per byte: below 0x80 the byte itself, else U+0100 plus
// the byte (units outside ASCII, which no letter case folds).
inline std::u16string Units(const std::string &bytes)
{
    std::u16string units;
    for (unsigned char b : bytes)
        units += (char16_t)(b < 0x80 ? b : 0x100 + b);
    return units;
}

// A to Z and a to z the other way round.
inline std::string FlipCase(std::string text)
{
    for (char &c : text) {
        if (c >= 'a' && c <= 'z')
            c = (char)(c - 'a' + 'A');
        else if (c >= 'A' && c <= 'Z')
            c = (char)(c - 'A' + 'a');
    }
    return text;
}

#endif
