#pragma once
// Base64 with the standard alphabet of RFC 4648 and "=" padding, no line breaks.
// Carries the 3DES key header, the Vesk packet inside HTTPS, the configuration
// fingerprint and the enciphered software list.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class Base64 {
public:
    Base64() = delete;

    // None for empty input (an empty buffer has no encoding worth sending).
    static std::optional<std::string> encodingFromData(const uint8_t* data, size_t length);
    static std::optional<std::string> encodingFromData(const std::vector<uint8_t>& data);

    // False for empty text and text that starts with "="; otherwise, with the trailing
    // "=" set aside, every character must belong to the alphabet.
    static bool isValid(std::string_view text);

    // None when the text is not valid, its length is not a multiple of 4, or it ends in
    // more than two "=".
    static std::optional<std::vector<uint8_t>> decodingFromString(std::string_view text);
};
