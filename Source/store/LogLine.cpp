/*
 * Builds and reads back the parts of an event-log line: level names and tags, a UTC timestamp, the
 * source tag, the rotated log's name, and RC4 output as uppercase hexadecimal. DecipherLogLine
 * undoes EncipherLogLine under the same key because RC4 applies the same keystream both ways.
 */
#include "LogLine.h"

#include "sys/Rc4.h"

#include <cstdio>
#include <vector>

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

} // namespace

int LogLevelFromName(std::string_view name) {
    // Matching is case-sensitive, so "debug" or "INFO" fall through to the Debug level.
    if (name == "Debug") return KEP_LOG_LEVEL_DEBUG;
    if (name == "Warn") return KEP_LOG_LEVEL_WARN;
    if (name == "Error") return KEP_LOG_LEVEL_ERROR;
    if (name == "Info") return KEP_LOG_LEVEL_INFO;
    return KEP_LOG_LEVEL_DEBUG;
}

std::string LogLevelTag(int level, int threadNumber) {
    const char* name = "UNKNOWN";
    switch (level) {
    case KEP_LOG_LEVEL_DEBUG: name = "DEBUG"; break;
    case KEP_LOG_LEVEL_WARN: name = "WARN"; break;
    case KEP_LOG_LEVEL_ERROR: name = "ERROR"; break;
    case KEP_LOG_LEVEL_INFO: name = "INFO"; break;
    default: break;
    }
    // 48 bytes hold the longest tag: an 11-character int, the seven letters of UNKNOWN and the
    // punctuation.
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "<%d> [%s]:", threadNumber, name);
    return buffer;
}

std::string AsctimeUtc(std::time_t when) {
    static constexpr const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm parts{};
    if (gmtime_r(&when, &parts) == nullptr) return "??? ??? ?? ??:??:?? ???? UTC";
    char buffer[64];
    // %3d pads the day to three columns, so 9 June reads "Jun  9" as asctime writes it; the modulo
    // keeps both table indexes in range.
    std::snprintf(buffer, sizeof buffer, "%.3s %.3s%3d %.2d:%.2d:%.2d %d UTC", kWeekdays[parts.tm_wday % 7],
                  kMonths[parts.tm_mon % 12], parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                  1900 + parts.tm_year);
    return buffer;
}

std::string LogSourceTag(std::string_view sourcePath, int lineNumber) {
    const auto slash = sourcePath.find_last_of('/');
    const std::string_view fileName = slash == std::string_view::npos ? sourcePath : sourcePath.substr(slash + 1);
    std::string tag = "(";
    tag += fileName;
    tag += '#';
    tag += std::to_string(lineNumber);
    tag += "):";
    return tag;
}

std::string PreviousLogPath(std::string_view livePath) {
    constexpr std::string_view suffix = ".log";
    // The suffix test is case-sensitive; a bare ".log" becomes "Previous.log", and "agent.txt"
    // becomes "agent.txt.Previous.log".
    if (livePath.size() >= suffix.size() && livePath.substr(livePath.size() - suffix.size()) == suffix) {
        std::string previous(livePath.substr(0, livePath.size() - suffix.size()));
        previous += "Previous.log";
        return previous;
    }
    std::string previous(livePath);
    previous += ".Previous.log";
    return previous;
}

std::string EncipherLogLine(std::string_view line, std::string_view key) {
    // This overload schedules the key again on every call.
    return EncipherLogLine(line, ScheduleRC4Key(reinterpret_cast<const uint8_t*>(key.data()), key.size()));
}

std::string EncipherLogLine(std::string_view line, const Rc4KeySchedule& key) {
    std::vector<uint8_t> bytes(line.begin(), line.end());
    ApplyRC4(key, bytes.data(), bytes.size());
    std::string hex(bytes.size() * 2, '0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        // High nibble first: byte 0x3C becomes "3C"; an empty line gives an empty string.
        hex[2 * i] = kHexDigits[bytes[i] >> 4];
        hex[2 * i + 1] = kHexDigits[bytes[i] & 0x0F];
    }
    return hex;
}

DecipheredLine DecipherLogLine(std::string_view stored, std::string_view key) {
    // An enciphered line is one unbroken run of uppercase hexadecimal; every clear line
    // has spaces (its time field has several). A single token that is neither is damage.
    bool allUpperHex = !stored.empty();
    for (char c : stored) allUpperHex = allUpperHex && hexValue(c) >= 0 && !(c >= 'a' && c <= 'f');
    if (!allUpperHex) {
        // An empty line comes back as empty text and "abc def" as clear text, while "3c" or "ABCG"
        // with no space is NotHex.
        if (stored.empty() || stored.find(' ') != std::string_view::npos) return {std::string(stored), std::nullopt};
        return {std::nullopt, LogLineError::NotHex};
    }
    // Example: "ABC" is OddLength; "3C41" becomes two bytes before deciphering.
    if (stored.size() % 2 != 0) return {std::nullopt, LogLineError::OddLength};

    std::string text(stored.size() / 2, '\0');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char>(hexValue(stored[2 * i]) << 4 | hexValue(stored[2 * i + 1]));
    doRC4(reinterpret_cast<uint8_t*>(text.data()), text.size(), reinterpret_cast<const uint8_t*>(key.data()),
          key.size());
    return {std::move(text), std::nullopt};
}

bool IsValidLogKey(std::string_view key) {
    if (key.size() != KEP_LOG_KEY_LENGTH) return false;
    for (char c : key)
        if (c < 0x20 || c > 0x7E) return false;
    return true;
}
