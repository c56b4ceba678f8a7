#pragma once
// Small stateless text helpers shared by the whole agent: hexadecimal conversions,
// URL and XML escaping, numeric character references, setting-value parsing, version
// ordering, regular expressions, directory creation, sleeping and a random byte.
//
// Text is UTF-8 in std::string. Where the server protocol judges text by UTF-16 units
// (URLEncode, replaceHTMLNumberEntityCharacter) the conversion happens inside.
// "None" (a missing value, distinct from an empty one) is std::nullopt.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Two uppercase hexadecimal digits, high nibble first: 0x0A → "0A".
std::string CharToHex(uint8_t byte);

// Writes exactly `width` uppercase hexadecimal digits of the value's lowest `width`
// nibbles into `buffer`, most significant first. No terminator is written; the buffer
// must hold `width` characters. A width of 0 or less writes nothing.
void IntToHex(uint64_t value, char* buffer, int width);

// Upper-cases the text and reads it as hexadecimal. Any character other than 0-9/A-F
// makes the result 0, as does the empty text. Only the last eight digits fit.
uint32_t HexToInt(std::string_view text);

// " 0A FF": each byte as a space followed by its CharToHex text.
std::string BytesToHexString(const uint8_t* bytes, size_t count);

// Each UTF-16 unit of the text is judged by its low byte b: ASCII letters and digits are
// kept, a space becomes "+" when spaceAsPlus is set, everything else becomes "%XX" of b.
// No text in, none out. Invalid UTF-8 bytes count as U+FFFD (low byte 0xFD).
std::optional<std::string> URLEncode(const std::optional<std::string>& text, bool spaceAsPlus);

// Escapes & < > " ' as &amp; &lt; &gt; &quot; &#39; (in that order, over the whole text).
std::optional<std::string> replaceXMLEntityCharacter(const std::optional<std::string>& text);

// Decodes "&#NNN;" and "&#xHH;" references (UTF-16 code units; values above 0xFFFF keep
// their low 16 bits). Anything else, named entities included, is copied unchanged. The one
// character after the digits is taken as the terminator, whatever it is.
std::optional<std::string> replaceHTMLNumberEntityCharacter(const std::optional<std::string>& text);

// "https://" + host + path; the path brings its own leading "/". No or empty host → none.
std::optional<std::string> BuildURLLink(const std::optional<std::string>& host, std::string_view path);

// Leading spaces, one optional sign, then only decimal digits. None or empty → false;
// note that spaces only, or a lone sign, count as an integer.
bool IsInteger(const std::optional<std::string>& text);

// "yes"/"no" in any case; none, empty or anything else gives the default.
bool StringToBool(const std::optional<std::string>& text, bool defaultValue);

// −1, 0 or 1. Dotted components compared pairwise (the shorter list padded with "0"),
// digit runs by numeric value and other characters by code: 4.9 == 4.9.0 < 4.10.
int compareVersions(std::string_view a, std::string_view b);

// POSIX extended regular expression, matched anywhere in the text. A pattern that does
// not compile is logged and never matches.
bool isMatchRegularExpression(const std::string& text, const std::string& pattern);

// A span of a text in bytes; length 0 means "not found".
struct TextRange {
    size_t location = 0;
    size_t length = 0;
    bool operator==(const TextRange&) const = default;
};

// The first non-empty value that follows `startMarker` and runs to the next `endMarker`
// (or the end of the text). Used to mask "password=...&" before a body is logged.
TextRange FindRangeForParameterValue(std::string_view text, std::string_view startMarker,
                                     std::string_view endMarker);

// Creates the directory, missing parents first. True only when the path itself was
// created here (false when it already existed or could not be made).
bool createDirectoryRecursivelyAtPath(const std::string& path);

// Blocks the calling thread; millisecond resolution. Zero, negative or NaN returns at once.
void waitForSeconds(double seconds);

// 0-254 from the C library's random(), never seeded by the agent.
int GetRandomNumber();
