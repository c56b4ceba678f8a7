/*
 * Encodes bytes to Base64 text and back through one alphabet string, with a 256-entry reverse
 * table built at compile time from it. Decoding first runs isValid, then requires whole groups of
 * four, so both checks must pass before any byte is produced.
 */
#include "Base64.h"

#include <algorithm>
#include <array>

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int kNotInAlphabet = -1;

// Every byte starts outside the alphabet and only the 64 alphabet characters get positions, so "="
// also reads as not in the alphabet.
constexpr std::array<int, 256> makeReverseTable() {
    std::array<int, 256> table{};
    for (auto& entry : table) entry = kNotInAlphabet;
    for (size_t i = 0; i < kAlphabet.size(); ++i) table[static_cast<uint8_t>(kAlphabet[i])] = static_cast<int>(i);
    return table;
}
constexpr std::array<int, 256> kReverse = makeReverseTable();

int alphabetPosition(char c) { return kReverse[static_cast<uint8_t>(c)]; }

size_t trailingPadCount(std::string_view text) {
    size_t count = 0;
    while (count < text.size() && text[text.size() - 1 - count] == '=') ++count;
    return count;
}

} // namespace

std::optional<std::string> Base64::encodingFromData(const uint8_t* data, size_t length) {
    if (data == nullptr || length == 0) return std::nullopt;
    std::string text;
    // Every started group of three bytes takes four characters: 4 bytes reserve 8.
    text.reserve((length + 2) / 3 * 4);
    for (size_t i = 0; i < length; i += 3) {
        const size_t present = std::min<size_t>(3, length - i);
        uint32_t group = static_cast<uint32_t>(data[i]) << 16;
        if (present > 1) group |= static_cast<uint32_t>(data[i + 1]) << 8;
        if (present > 2) group |= data[i + 2];
        // n input bytes carry n + 1 meaningful characters; the rest of the four are padding.
        for (size_t c = 0; c < 4; ++c) {
            // E.g. one byte 0x41 makes group 0x410000; positions 16 and 16 give "QQ", then "=="
            // follows.
            if (c <= present)
                text += kAlphabet[(group >> (18 - 6 * c)) & 0x3F];
            else
                text += '=';
        }
    }
    return text;
}

std::optional<std::string> Base64::encodingFromData(const std::vector<uint8_t>& data) {
    return encodingFromData(data.data(), data.size());
}

bool Base64::isValid(std::string_view text) {
    // A leading "=" must be rejected here, because trailingPadCount would otherwise turn an
    // all-"=" text into an empty, passing body.
    if (text.empty() || text.front() == '=') return false;
    const std::string_view body = text.substr(0, text.size() - trailingPadCount(text));
    for (char c : body)
        if (alphabetPosition(c) == kNotInAlphabet) return false;
    return true;
}

std::optional<std::vector<uint8_t>> Base64::decodingFromString(std::string_view text) {
    // A "=" anywhere but the end fails isValid, so padding counted below is only trailing.
    if (!isValid(text)) return std::nullopt;
    const size_t padding = trailingPadCount(text);
    if (padding > 2 || text.size() % 4 != 0) return std::nullopt;

    std::vector<uint8_t> bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        uint32_t group = 0;
        for (size_t c = 0; c < 4; ++c) {
            const char character = text[i + c];
            // Padding reads as "A" (position 0); its bytes are dropped below.
            const int position = character == '=' ? 0 : alphabetPosition(character);
            group = (group << 6) | static_cast<uint32_t>(position);
        }
        bytes.push_back(static_cast<uint8_t>(group >> 16));
        bytes.push_back(static_cast<uint8_t>(group >> 8));
        bytes.push_back(static_cast<uint8_t>(group));
    }
    // E.g. "QQ==" builds 0x410000, pushes 0x41, 0x00, 0x00 and keeps only 0x41 after dropping two.
    bytes.resize(bytes.size() - padding);
    return bytes;
}
