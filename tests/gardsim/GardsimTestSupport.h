#pragma once
// Helpers shared by the simulator's tests: hexadecimal vectors and a predictable
// random source.
#include "logic/Bytes.h"
#include "logic/ServerState.h"

#include <memory>
#include <string>

// Hexadecimal text with blanks and "|" allowed between bytes, so vectors can be laid
// out field by field.
inline Bytes Hex(std::string text) {
    std::string digits;
    for (char c : text)
        if (c != ' ' && c != '|' && c != '\n') digits += c;
    return BytesFromHex(digits).value();
}

// Counts up from `start`, so IVs and keys in the answers are known in advance.
inline RandomSource CountingRandom(uint8_t start) {
    auto next = std::make_shared<uint8_t>(start);
    return [next](uint8_t* data, size_t length) {
        for (size_t i = 0; i < length; ++i) data[i] = (*next)++;
    };
}
