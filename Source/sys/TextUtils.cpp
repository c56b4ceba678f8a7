// The pure text helpers of TextUtils.h (directory, sleep and random live in
// TextUtilsSystem.cpp).
#include "sys/TextUtils.h"

#include "store/KepLog.h"
#include "sys/Utf16.h"

#include <algorithm>
#include <regex.h>

namespace {

// Indexed by a nibble value from 0 to 15 and shared by CharToHex and IntToHex, so all hex output
// is uppercase.
constexpr char kHexDigits[] = "0123456789ABCDEF";

bool IsAsciiDigit(char16_t c) { return c >= '0' && c <= '9'; }
bool IsAsciiLetter(char16_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsHexDigit(char16_t c) { return IsAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char ToUpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The lengths must match first. Only a–z are folded, so all other bytes must be identical.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (ToUpperAscii(a[i]) != ToUpperAscii(b[i]))
            return false;
    return true;
}

// Decimal value of a digit run; wraps modulo 2^32 like the hexadecimal reader, and the
// caller keeps only 16 bits anyway.
uint32_t DecimalValue(std::u16string_view digits) {
    uint32_t value = 0;
    for (const char16_t c : digits)
        value = value * 10u + static_cast<uint32_t>(c - '0');
    return value;
}

// Numeric ordering of one version component: digit runs compare by value (leading zeros
// ignored), everything else by character code; a proper prefix sorts first.
int CompareComponent(std::string_view a, std::string_view b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (IsAsciiDigit(a[i]) && IsAsciiDigit(b[j])) {
            size_t endA = i, endB = j;
            while (endA < a.size() && IsAsciiDigit(a[endA]))
                ++endA;
            while (endB < b.size() && IsAsciiDigit(b[endB]))
                ++endB;
            std::string_view runA = a.substr(i, endA - i), runB = b.substr(j, endB - j);
            // The min keeps an all-zero run from indexing past its end: "000" and "0" both become
            // empty and so compare equal.
            runA.remove_prefix(std::min(runA.find_first_not_of('0'), runA.size()));
            runB.remove_prefix(std::min(runB.find_first_not_of('0'), runB.size()));
            // Once leading zeros are gone, a longer run is the larger number, and runs of equal
            // length compare digit by digit. For "010" against "9" the runs are "10" and "9", so
            // the result is 1.
            if (runA.size() != runB.size())
                return runA.size() < runB.size() ? -1 : 1;
            if (const int order = runA.compare(runB); order != 0)
                return order < 0 ? -1 : 1;
            i = endA, j = endB;
            continue;
        }
        // Reached when either side is not a digit, so a digit against a letter compares by code:
        // "1" (0x31) sorts before "a" (0x61).
        const auto charA = static_cast<unsigned char>(a[i]), charB = static_cast<unsigned char>(b[j]);
        if (charA != charB)
            return charA < charB ? -1 : 1;
        ++i, ++j;
    }
    // Leftover characters make that side larger: "1" against "1a" gives −1.
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

// The component at `index` of a dotted version, "0" beyond its end.
std::string_view VersionComponent(std::string_view version, size_t index) {
    size_t start = 0;
    for (size_t skipped = 0; skipped < index; ++skipped) {
        // Running out of dots before the index pads with "0". An empty component, such as the
        // middle one of "4..1", is returned as "" and sorts before "0".
        const size_t dot = version.find('.', start);
        if (dot == std::string_view::npos)
            return "0";
        start = dot + 1;
    }
    const size_t dot = version.find('.', start);
    return version.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
}

size_t ComponentCount(std::string_view version) {
    // One more than the number of dots, so the empty text counts as one component.
    size_t count = 1;
    for (const char c : version)
        count += (c == '.');
    return count;
}

} // namespace

std::string CharToHex(uint8_t byte) {
    // 0xAB looks up table[0xA] and then table[0xB], giving "AB".
    return {kHexDigits[byte >> 4], kHexDigits[byte & 0x0F]};
}

void IntToHex(uint64_t value, char* buffer, int width) {
    // Fills from the right: value 0x12345 with width 4 gives "2345", and the nibble above is
    // dropped.
    for (int position = width - 1; position >= 0; --position) {
        buffer[position] = kHexDigits[value & 0x0F];
        value >>= 4;
    }
}

uint32_t HexToInt(std::string_view text) {
    uint32_t value = 0;
    for (const char raw : text) {
        const char c = ToUpperAscii(raw);
        uint32_t digit = 0;
        // Any non-hex character, including the x of a "0x" prefix, returns 0 at once rather than
        // the digits read so far.
        if (c >= '0' && c <= '9')
            digit = static_cast<uint32_t>(c - '0');
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<uint32_t>(c - 'A' + 10);
        else
            return 0;
        // The shift discards high bits, so "123456789" reads as 0x23456789.
        value = (value << 4) | digit;
    }
    return value;
}

std::string BytesToHexString(const uint8_t* bytes, size_t count) {
    std::string text;
    // Three characters per byte: a space and two digits.
    text.reserve(count * 3);
    for (size_t i = 0; i < count; ++i) {
        text += ' ';
        text += CharToHex(bytes[i]);
    }
    return text;
}

std::optional<std::string> URLEncode(const std::optional<std::string>& text, bool spaceAsPlus) {
    if (!text)
        return std::nullopt;
    std::string encoded;
    for (const char16_t unit : Utf8ToUtf16(*text)) {
        // Only the low byte of each unit is inspected. U+20AC therefore encodes as "%AC", and each
        // half of a surrogate pair is encoded on its own.
        const auto low = static_cast<uint8_t>(unit & 0xFF);
        if (IsAsciiLetter(low) || IsAsciiDigit(low)) {
            encoded += static_cast<char>(low);
        } else if (low == ' ' && spaceAsPlus) {
            encoded += '+';
        } else {
            encoded += '%';
            encoded += CharToHex(low);
        }
    }
    return encoded;
}

std::optional<std::string> replaceXMLEntityCharacter(const std::optional<std::string>& text) {
    if (!text)
        return std::nullopt;
    std::string escaped;
    escaped.reserve(text->size());
    // A single pass over the input: an existing "&lt;" becomes "&amp;lt;", and the inserted
    // replacement text is never escaped again.
    for (const char c : *text) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        case '\'': escaped += "&#39;"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

std::optional<std::string> replaceHTMLNumberEntityCharacter(const std::optional<std::string>& text) {
    if (!text)
        return std::nullopt;
    const std::u16string units = Utf8ToUtf16(*text);
    const std::u16string_view input(units);
    std::u16string decoded;
    decoded.reserve(units.size());
    size_t i = 0;
    while (i < input.size()) {
        // Anything other than "&#" is copied one unit at a time.
        if (input[i] != u'&' || i + 1 >= input.size() || input[i + 1] != u'#') {
            decoded += input[i++];
            continue;
        }
        size_t digitsStart = i + 2;
        const bool hexadecimal = digitsStart < input.size() && (input[digitsStart] == u'x' || input[digitsStart] == u'X');
        if (hexadecimal)
            ++digitsStart;
        size_t digitsEnd = digitsStart;
        while (digitsEnd < input.size() && (hexadecimal ? IsHexDigit(input[digitsEnd]) : IsAsciiDigit(input[digitsEnd])))
            ++digitsEnd;
        // No digits follow "&#" or "&#x". Only the "&" is copied here and the rest passes through
        // on later rounds, so "&#;" stays as it is.
        if (digitsEnd == digitsStart) {
            decoded += input[i++];
            continue;
        }
        const std::u16string_view digits = input.substr(digitsStart, digitsEnd - digitsStart);
        // The digits are ASCII, so the UTF-8 conversion is exact. HexToInt keeps the last eight
        // hex digits, and DecimalValue wraps.
        const uint32_t value = hexadecimal ? HexToInt(Utf16ToUtf8(digits)) : DecimalValue(digits);
        // "&#65;" gives 'A', while "&#x1F600;" keeps only 0xF600. "&#xD83D;&#xDE00;" gives two
        // adjacent surrogates, which Utf16ToUtf8 joins into one code point. A lone surrogate
        // becomes U+FFFD.
        decoded += static_cast<char16_t>(value & 0xFFFF);
        // Only a ";" is consumed as the terminator: swallowing whatever follows an
        // unterminated reference would lose a character of the text.
        i = digitsEnd;
        if (i < input.size() && input[i] == u';')
            ++i;
    }
    return Utf16ToUtf8(decoded);
}

std::optional<std::string> BuildURLLink(const std::optional<std::string>& host, std::string_view path) {
    if (!host || host->empty())
        return std::nullopt;
    // The host is inserted as given, with no escaping and no check for a scheme.
    return "https://" + *host + std::string(path);
}

bool IsInteger(const std::optional<std::string>& text) {
    if (!text || text->empty())
        return false;
    std::string_view rest(*text);
    // Only spaces are skipped, not tabs; a trailing space fails the digit check.
    rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
    // Only one sign is removed, so "+-1" fails on the "-".
    if (!rest.empty() && (rest.front() == '-' || rest.front() == '+'))
        rest.remove_prefix(1);
    for (const char c : rest)
        if (!IsAsciiDigit(c))
            return false;
    return true;
}

bool StringToBool(const std::optional<std::string>& text, bool defaultValue) {
    if (!text || text->empty())
        return defaultValue;
    // The whole text must match: "y" and " yes" both fall to the default.
    if (EqualsIgnoringAsciiCase(*text, "yes"))
        return true;
    if (EqualsIgnoringAsciiCase(*text, "no"))
        return false;
    return defaultValue;
}

int compareVersions(std::string_view a, std::string_view b) {
    // Walks the length of the longer list while VersionComponent pads the shorter side. "4.10"
    // against "4.9" is decided at index 1, where "10" is greater than "9".
    const size_t count = std::max(ComponentCount(a), ComponentCount(b));
    for (size_t index = 0; index < count; ++index)
        if (const int order = CompareComponent(VersionComponent(a, index), VersionComponent(b, index)); order != 0)
            return order;
    return 0;
}

bool isMatchRegularExpression(const std::string& text, const std::string& pattern) {
    regex_t compiled;
    // No anchoring is added, so a pattern must carry ^ and $ itself to match the whole text.
    if (const int status = regcomp(&compiled, pattern.c_str(), REG_EXTENDED); status != 0) {
        char reason[256];
        // The reason is truncated to fit the 256-byte buffer.
        regerror(status, &compiled, reason, sizeof reason);
        KEP_DEBUG("\t <isMatchRegularExpression> Could not compile regex \"%s\": %s", pattern.c_str(), reason);
        return false;
    }
    // No match offsets are requested; only whether some substring matches.
    const bool matches = regexec(&compiled, text.c_str(), 0, nullptr, 0) == 0;
    KEP_DEBUG("\t <isMatchRegularExpression> String '%s' matches the pattern '%s'= %s", text.c_str(),
              pattern.c_str(), matches ? "YES" : "NO");
    regfree(&compiled);
    return matches;
}

TextRange FindRangeForParameterValue(std::string_view text, std::string_view startMarker,
                                     std::string_view endMarker) {
    size_t searchFrom = 0;
    while (true) {
        const size_t markerAt = text.find(startMarker, searchFrom);
        if (markerAt == std::string_view::npos)
            return {};
        const size_t valueStart = markerAt + startMarker.size();
        size_t valueEnd = text.find(endMarker, valueStart);
        if (valueEnd == std::string_view::npos)
            valueEnd = text.size();
        // An empty value, where the end marker directly follows the start marker, is skipped. In
        // "password=&password=abc&x" the first marker yields nothing, and the second gives
        // location 19 and length 3.
        if (valueEnd > valueStart)
            return {valueStart, valueEnd - valueStart};
        // Resuming at least one byte past the marker guarantees progress even with an empty start
        // marker, which find matches at every position.
        searchFrom = markerAt + std::max<size_t>(startMarker.size(), 1);
    }
}
