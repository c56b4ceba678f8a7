#pragma once
// The pure part of the event log: how one line is laid out, enciphered and read back.
// Shared by the agent's logger and by the keplog reader.
#include "sys/Rc4.h"

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

inline constexpr int KEP_LOG_LEVEL_DEBUG = 100;
inline constexpr int KEP_LOG_LEVEL_WARN = 200;
inline constexpr int KEP_LOG_LEVEL_ERROR = 300;
inline constexpr int KEP_LOG_LEVEL_INFO = 1000;

inline constexpr int KEP_LOG_PRIVACY_CLEAR = 1;
inline constexpr int KEP_LOG_PRIVACY_ENCRYPT = 2;

// The key every build uses unless the "LogEncryptKey" setting names another; whoever
// reads the log needs the same one.
inline constexpr std::string_view KEP_DEFAULT_LOG_KEY = "KepAgentLogKey1";
inline constexpr size_t KEP_LOG_KEY_LENGTH = 15;

// "Debug" → 100, "Warn" → 200, "Error" → 300, "Info" → 1000; anything else → 100.
int LogLevelFromName(std::string_view name);

// "<%d> [DEBUG]:" and its siblings; levels outside the table get "[UNKNOWN]".
std::string LogLevelTag(int level, int threadNumber);

// asctime layout in UTC followed by " UTC": "Wed Jun  9 04:05:06 2021 UTC".
std::string AsctimeUtc(std::time_t when);

// "(%s#%d):" with the last path component of the source path.
std::string LogSourceTag(std::string_view sourcePath, int lineNumber);

// "event.log" → "eventPrevious.log"; a path not ending in ".log" gets ".Previous.log" appended.
std::string PreviousLogPath(std::string_view livePath);

// RC4 under the key, then two uppercase hexadecimal digits per byte.
std::string EncipherLogLine(std::string_view line, std::string_view key);
// The same with the key already scheduled (the logger keeps one per key).
std::string EncipherLogLine(std::string_view line, const Rc4KeySchedule& key);

// Why a stored line could not be read back.
enum class LogLineError { OddLength, NotHex };

struct DecipheredLine {
    std::optional<std::string> text;
    std::optional<LogLineError> error;
};

// Reads one stored line (without its "\r\n"). Uppercase hexadecimal is deciphered;
// a line with spaces (a clear-text line) or an empty one comes back as it is; a single
// token that is not hexadecimal, or hexadecimal of odd length, is an error.
DecipheredLine DecipherLogLine(std::string_view stored, std::string_view key);

// True for a key of exactly 15 printable ASCII characters.
bool IsValidLogKey(std::string_view key);
