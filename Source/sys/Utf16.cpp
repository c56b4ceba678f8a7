/*
 * Converts text between UTF-8 and UTF-16. Utf8ToUtf16 decodes one code point at a time with
 * DecodeOne and splits those above U+FFFF into surrogate pairs. Utf16ToUtf8 joins adjacent pairs
 * and writes each code point with AppendUtf8. Malformed input becomes U+FFFD in both directions,
 * so valid text survives a round trip unchanged.
 */
#include "sys/Utf16.h"

#include <cstdint>

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point starting at `index` and advances past it. Overlong forms,
// surrogates and values above U+10FFFF are rejected byte by byte, as a decoder must.
char32_t DecodeOne(std::string_view text, size_t& index) {
    const auto lead = static_cast<uint8_t>(text[index++]);
    if (lead < 0x80)
        return lead;
    int trailing = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
        trailing = 1, value = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        trailing = 2, value = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        trailing = 3, value = lead & 0x07, minimum = 0x10000;
    } else {
        // A stray continuation byte (0x80–0xBF) or a lead byte of 0xF8 or above consumes one byte
        // and yields U+FFFD.
        return kReplacement;
    }
    for (int i = 0; i < trailing; ++i) {
        // A missing or non-continuation byte ends the sequence without being consumed, so it
        // starts the next decode: "\xE2A" gives U+FFFD and then 'A'.
        if (index >= text.size() || (static_cast<uint8_t>(text[index]) & 0xC0) != 0x80)
            return kReplacement;
        value = (value << 6) | (static_cast<uint8_t>(text[index++]) & 0x3F);
    }
    // Overlong forms fail the minimum: C0 80 decodes to 0, which is below 0x80, so both bytes
    // become a single U+FFFD.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return kReplacement;
    return value;
}

void AppendUtf8(std::string& out, char32_t cp) {
    // Only called with values up to 0x10FFFF, so four bytes always suffice.
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

} // namespace

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string units;
    units.reserve(text.size());
    size_t index = 0;
    while (index < text.size()) {
        const char32_t cp = DecodeOne(text, index);
        if (cp >= 0x10000) {
            // For U+1F600, subtracting 0x10000 leaves 0xF600. Its top ten bits, 0x3D, give 0xD83D,
            // and its low ten bits, 0x200, give 0xDE00.
            units += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            units += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            units += static_cast<char16_t>(cp);
        }
    }
    return units;
}

std::string Utf16ToUtf8(std::u16string_view units) {
    std::string out;
    out.reserve(units.size());
    for (size_t i = 0; i < units.size(); ++i) {
        const char16_t unit = units[i];
        // Only a high surrogate directly followed by a low one forms a pair; a low surrogate
        // before a high one gives two U+FFFD.
        if (IsHighSurrogate(unit) && i + 1 < units.size() && IsLowSurrogate(units[i + 1])) {
            AppendUtf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(units[i + 1]) - 0xDC00));
            ++i;
        } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
            AppendUtf8(out, kReplacement);
        } else {
            AppendUtf8(out, unit);
        }
    }
    return out;
}
