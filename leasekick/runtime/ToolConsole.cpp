/*
 * Formats printf-style messages and sends them to two places: console messages go to the system
 * log under "leasekick" and to standard error, while texts for the agent go only to standard
 * output. Both paths share one two-pass formatting helper and flush right after writing.
 */
#include "runtime/ToolConsole.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <syslog.h>

namespace {

std::string formatted(const char* format, va_list arguments) {
    va_list copy;
    va_copy(copy, arguments);
    // A null buffer makes vsnprintf return only the needed length, and it runs on a copy because a
    // va_list can be used once. For "%d" with 42 that is 2, so 3 bytes hold the terminator before
    // resizing to 2.
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length <= 0) return {};
    std::string text(static_cast<size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, arguments);
    text.resize(static_cast<size_t>(length));
    return text;
}

} // namespace

void ToolConsole(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::string text = formatted(format, arguments);
    va_end(arguments);
    openlog("leasekick", LOG_PID, LOG_USER);
    syslog(LOG_NOTICE, "%s", text.c_str());
    // The system log gets the text as it is; only standard error gets a newline added when one is
    // missing.
    if (text.empty() || text.back() != '\n') text += '\n';
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

void PrintOutput(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void PrintOutputFormat(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const std::string text = formatted(format, arguments);
    va_end(arguments);
    PrintOutput(text);
}
