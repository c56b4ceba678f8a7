/*
 * Formats a printf-style message, adds a newline and writes the whole line to standard error with
 * a single fwrite. A formatting error writes nothing.
 */
#include "Console.h"

#include <cstdarg>
#include <cstdio>
#include <string>

void KepConsole(const char* format, ...) {
    va_list args;
    va_start(args, format);
    char stackBuffer[512];
    va_list copy;
    // The first pass uses a copy, so args is still usable for the second pass that long messages
    // need.
    va_copy(copy, args);
    const int needed = std::vsnprintf(stackBuffer, sizeof stackBuffer, format, copy);
    va_end(copy);
    if (needed < 0) {
        va_end(args);
        return;
    }
    std::string text;
    if (static_cast<size_t>(needed) < sizeof stackBuffer) {
        text.assign(stackBuffer, static_cast<size_t>(needed));
    } else {
        // needed does not count the terminator. The +1 gives vsnprintf room for it, and the next
        // resize drops it again: a 600-character message is formatted into 601 bytes and kept as
        // 600.
        text.resize(static_cast<size_t>(needed) + 1);
        std::vsnprintf(text.data(), text.size(), format, args);
        text.resize(static_cast<size_t>(needed));
    }
    va_end(args);
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), stderr);
}
