#pragma once
// The process-wide enciphered event log. Every diagnostic of the agent goes through
// createLogFromSourceCode (normally through the KEP_DEBUG / KEP_ERROR macros).
#include "store/LogLine.h"

#include <cstdarg>
#include <string>
#include <string_view>

class KepLog {
public:
    KepLog() = delete;

    // Sets the threshold from its name, keeps the last run's log as the previous file
    // and opens `logFilePath` afresh. A null path leaves logging off.
    static void setAcceptLogLevel(std::string_view levelName, const char* logFilePath);
    // Size limit of the live file in MiB; negative keeps the current one, below 1 stops writing.
    static void setMaxLogSize(int mebibytes);
    static void setCurrentLogLevel(int level);
    static int currentLogLevel();
    static int maxLogSize();
    // Replaces the line key (from the "LogEncryptKey" setting). Refused unless it is
    // exactly 15 printable ASCII characters; the key is never written anywhere.
    static bool setEncryptKey(std::string_view key);

    static void createLogFromSourceCode(const char* sourcePath, int lineNumber, int level, int privacy,
                                        const char* format, ...) __attribute__((format(printf, 5, 6)));
    static void saveLogWithLevel(int level, int privacy, const std::string& prefix, const std::string& postfix,
                                 const char* format, va_list arguments) __attribute__((format(printf, 5, 0)));

    // The line enciphered under the current key, as uppercase hexadecimal.
    static std::string encrypt(std::string_view line);
    // The calling thread's small number: 0 for the thread that first used the log.
    static int getThreadNumber();

    static std::string logFilePath();
    static std::string logFileRotateToPath();

    // Closes the stream and forgets both paths; logging is off afterwards.
    static void dealloc();
};

#define KEP_LOG_AT(level, ...)                                                                      \
    do {                                                                                            \
        if (KepLog::currentLogLevel() <= (level))                                                   \
            KepLog::createLogFromSourceCode(__FILE__, __LINE__, (level), KEP_LOG_PRIVACY_ENCRYPT, __VA_ARGS__); \
    } while (0)
#define KEP_DEBUG(...) KEP_LOG_AT(KEP_LOG_LEVEL_DEBUG, __VA_ARGS__)
#define KEP_ERROR(...) KEP_LOG_AT(KEP_LOG_LEVEL_ERROR, __VA_ARGS__)
