#pragma once
// Helpers shared by the simulator's tests: hexadecimal vectors and a predictable
// random source.
#include "logic/Bytes.h"
#include "logic/ServerState.h"

#include <map>
#include <memory>
#include <string>

namespace gardsim {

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

// The comment pairs of a server page, first occurrence of a key kept.
inline std::map<std::string, std::string> Fields(const std::string& page) {
    std::map<std::string, std::string> fields;
    for (size_t at = page.find("<!--"); at != std::string::npos; at = page.find("<!--", at + 4)) {
        const size_t equals = page.find('=', at);
        const size_t end = page.find("-->", at);
        fields.emplace(page.substr(at + 4, equals - at - 4), page.substr(equals + 1, end - equals - 1));
    }
    return fields;
}

}  // namespace gardsim
