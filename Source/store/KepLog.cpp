/*
 * Keeps one process-wide log state behind state(). The level threshold and size limit are atomics
 * read without locking, while the file handle, both paths and the RC4 key schedule sit under
 * fileLock. setAcceptLogLevel must run first with a path; until it opens the file, every line is
 * dropped. A line is formatted and, unless clear, enciphered before the lock is taken, and the
 * size check, rotation and write happen under it. Thread numbers come from a separate map under
 * threadLock and are cached per thread.
 */
#include "KepLog.h"

#include "sys/Console.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <unordered_map>

namespace {

constexpr long long kMebibyte = 1048576;

Rc4KeySchedule scheduleOf(std::string_view key) {
    return ScheduleRC4Key(reinterpret_cast<const uint8_t*>(key.data()), key.size());
}

struct LogState {
    std::atomic<int> currentLogLevel{KEP_LOG_LEVEL_DEBUG};
    std::atomic<int> logSizeBeforeRotate{5};
    std::atomic<bool> streamOpen{false};

    std::mutex fileLock; // guards the stream, both paths and the key
    std::FILE* encryptedLogFileHandle = nullptr;
    std::string logFilePath;
    std::string logFileRotateToPath;
    Rc4KeySchedule encryptKey = scheduleOf(KEP_DEFAULT_LOG_KEY);

    std::mutex threadLock;
    std::unordered_map<pid_t, int> threadToIdMap;
    int nextThreadId = 1;

    // The thread that constructs the state gets number 0; later threads get 1, 2 and so on in
    // getThreadNumber.
    LogState() { threadToIdMap.emplace(static_cast<pid_t>(syscall(SYS_gettid)), 0); }
};

// Class initialisation happens on first use, so the first thread to touch the log is 0.
LogState& state() {
    static LogState instance;
    return instance;
}

std::string formatMessage(const char* format, va_list arguments) {
    char stackBuffer[1024];
    va_list copy;
    va_copy(copy, arguments);
    // The first attempt writes into a 1 KiB stack buffer from a copy of the list, since vsnprintf
    // consumes it. A 1023-byte message fits; 1024 bytes or more is formatted again into needed+1
    // bytes and the terminator is trimmed.
    const int needed = std::vsnprintf(stackBuffer, sizeof stackBuffer, format, copy);
    va_end(copy);
    if (needed < 0) return {};
    if (static_cast<size_t>(needed) < sizeof stackBuffer) return std::string(stackBuffer, static_cast<size_t>(needed));
    std::string text(static_cast<size_t>(needed) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, arguments);
    text.resize(static_cast<size_t>(needed));
    return text;
}

void closeStreamLocked(LogState& log) {
    // streamOpen is cleared first so that the unlocked early check in saveLogWithLevel stops new
    // writers; the handle itself is rechecked under the lock.
    log.streamOpen = false;
    if (log.encryptedLogFileHandle != nullptr) std::fclose(log.encryptedLogFileHandle);
    log.encryptedLogFileHandle = nullptr;
}

bool openLiveFileLocked(LogState& log) {
    // "w+" truncates, so the live file starts empty each time it is opened; earlier content
    // survives only in the rotate-to file.
    log.encryptedLogFileHandle = std::fopen(log.logFilePath.c_str(), "w+");
    log.streamOpen = log.encryptedLogFileHandle != nullptr;
    return log.streamOpen;
}

} // namespace

void KepLog::setAcceptLogLevel(std::string_view levelName, const char* logFilePath) {
    LogState& log = state();
    log.currentLogLevel = LogLevelFromName(levelName);
    // The level has already changed at this point, and any file that is open stays open.
    if (logFilePath == nullptr) {
        KepConsole("[ERROR] Failed to create system log file [No personal directory available].");
        return;
    }
    std::lock_guard guard(log.fileLock);
    closeStreamLocked(log);
    log.logFilePath = logFilePath;
    log.logFileRotateToPath = PreviousLogPath(log.logFilePath);

    std::error_code ignored;
    // The previous file is replaced by a copy of the live file before the live file is truncated,
    // so the last run's log survives; errors are ignored and then simply leave no copy.
    std::filesystem::remove(log.logFileRotateToPath, ignored);
    if (std::filesystem::exists(log.logFilePath, ignored))
        std::filesystem::copy_file(log.logFilePath, log.logFileRotateToPath, ignored);
    KepConsole("KepAgent Logfiles: (%s) (%s)", log.logFilePath.c_str(), log.logFileRotateToPath.c_str());

    if (!openLiveFileLocked(log)) KepConsole("[ERROR] Failed to open system log file:%s", log.logFilePath.c_str());
}

void KepLog::setMaxLogSize(int mebibytes) {
    // Zero is accepted and makes saveLogWithLevel drop every line.
    if (mebibytes >= 0) state().logSizeBeforeRotate = mebibytes;
}

void KepLog::setCurrentLogLevel(int level) { state().currentLogLevel = level; }
int KepLog::currentLogLevel() { return state().currentLogLevel; }
int KepLog::maxLogSize() { return state().logSizeBeforeRotate; }

bool KepLog::setEncryptKey(std::string_view key) {
    if (!IsValidLogKey(key)) return false;
    LogState& log = state();
    std::lock_guard guard(log.fileLock);
    log.encryptKey = scheduleOf(key);
    return true;
}

void KepLog::createLogFromSourceCode(const char* sourcePath, int lineNumber, int level, int privacy,
                                     const char* format, ...) {
    // A line passes when its level is at least the threshold; saveLogWithLevel repeats the check
    // because it can also be called directly.
    if (state().currentLogLevel > level) return;
    const std::string prefix = LogLevelTag(level, getThreadNumber());
    const std::string postfix = LogSourceTag(sourcePath != nullptr ? sourcePath : "", lineNumber);
    va_list arguments;
    va_start(arguments, format);
    saveLogWithLevel(level, privacy, prefix, postfix, format, arguments);
    va_end(arguments);
}

void KepLog::saveLogWithLevel(int level, int privacy, const std::string& prefix, const std::string& postfix,
                              const char* format, va_list arguments) {
    LogState& log = state();
    if (!log.streamOpen || log.logSizeBeforeRotate < 1 || level < log.currentLogLevel || format == nullptr) return;

    std::string line = AsctimeUtc(std::time(nullptr));
    line += ' ';
    line += prefix;
    line += ' ';
    line += formatMessage(format, arguments);
    line += ' ';
    line += postfix;
    // The line ending is added after enciphering, so an enciphered line stays a single text line.
    if (privacy != KEP_LOG_PRIVACY_CLEAR) line = encrypt(line);
    line += "\r\n";

    std::lock_guard guard(log.fileLock);
    if (log.encryptedLogFileHandle == nullptr) return;
    struct stat info {};
    // A failed stat is only reported on the console, and the line is still written.
    if (stat(log.logFilePath.c_str(), &info) != 0) {
        KepConsole("Error with path=%s", log.logFilePath.c_str());
    } else if (static_cast<long long>(info.st_size) >= log.logSizeBeforeRotate * kMebibyte) {
        closeStreamLocked(log);
        std::remove(log.logFileRotateToPath.c_str());
        std::rename(log.logFilePath.c_str(), log.logFileRotateToPath.c_str());
        if (!openLiveFileLocked(log)) return;
    }
    std::fwrite(line.data(), 1, line.size(), log.encryptedLogFileHandle);
    std::fflush(log.encryptedLogFileHandle);
}

std::string KepLog::encrypt(std::string_view line) {
    LogState& log = state();
    Rc4KeySchedule key;
    {
        std::lock_guard guard(log.fileLock);
        // Only the schedule copy happens under the lock and enciphering runs outside it, which is
        // why saveLogWithLevel calls this before taking the lock.
        key = log.encryptKey;
    }
    return EncipherLogLine(line, key);
}

int KepLog::getThreadNumber() {
    // After the first lookup the number is cached per thread, so each thread takes threadLock at
    // most once; a kernel id reused by a later thread maps to the earlier number.
    thread_local int cachedNumber = -1;
    if (cachedNumber >= 0) return cachedNumber;
    LogState& log = state();
    std::lock_guard guard(log.threadLock);
    const pid_t kernelId = static_cast<pid_t>(syscall(SYS_gettid));
    auto found = log.threadToIdMap.find(kernelId);
    if (found == log.threadToIdMap.end()) found = log.threadToIdMap.emplace(kernelId, log.nextThreadId++).first;
    cachedNumber = found->second;
    return cachedNumber;
}

std::string KepLog::logFilePath() {
    std::lock_guard guard(state().fileLock);
    return state().logFilePath;
}

std::string KepLog::logFileRotateToPath() {
    std::lock_guard guard(state().fileLock);
    return state().logFileRotateToPath;
}

void KepLog::dealloc() {
    LogState& log = state();
    std::lock_guard guard(log.fileLock);
    // Clearing the paths means later lines are dropped until setAcceptLogLevel runs again; the key
    // and the level stay as they are.
    closeStreamLocked(log);
    log.logFilePath.clear();
    log.logFileRotateToPath.clear();
}
