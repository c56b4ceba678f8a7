/*
 * Strict parsing and formatting of MAC and IPv4 text: each check accepts exactly one shape with
 * nothing before or after it, and the formatter writes upper-case hexadecimal.
 */
#include "logic/AddressText.h"

#include <cctype>

namespace {

bool isHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
bool isDecimalDigit(char c) { return c >= '0' && c <= '9'; }

} // namespace

bool IsStrictMacAddress(std::string_view text) {
    // "AA:BB:CC:DD:EE:FF" is 17 characters: a colon after every pair but the last.
    if (text.size() != 17) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        // Positions 2, 5, 8, 11 and 14 must be colons; every other position must be a hexadecimal
        // digit.
        const bool colonPlace = i % 3 == 2;
        if (colonPlace ? text[i] != ':' : !isHexDigit(text[i])) return false;
    }
    return true;
}

std::optional<uint32_t> ParseDottedQuad(std::string_view text) {
    uint32_t address = 0;
    int parts = 0;
    size_t position = 0;
    while (parts < 4) {
        size_t digits = 0;
        unsigned value = 0;
        // Reading stops at a fourth digit so a long run is refused at once rather than
        // overflowing: "1234" gives digits 4 and is rejected.
        while (position < text.size() && isDecimalDigit(text[position]) && digits < 4) {
            value = value * 10 + static_cast<unsigned>(text[position] - '0');
            ++position;
            ++digits;
        }
        // Leading zeros pass as long as a part has at most three digits: "010" reads as 10.
        if (digits == 0 || digits > 3 || value > 255) return std::nullopt;
        address = (address << 8) | value;
        ++parts;
        if (parts < 4) {
            if (position >= text.size() || text[position] != '.') return std::nullopt;
            ++position;
        }
    }
    // Anything left over, such as the final dot of "1.2.3.4.", rejects the whole text.
    if (position != text.size()) return std::nullopt;
    return address;
}

std::string UpperCaseText(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

std::string MacText(const uint8_t* bytes, size_t count) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        if (i > 0) text += ':';
        // The high nibble comes first: byte 0x3C gives "3C".
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0F];
    }
    return text;
}
