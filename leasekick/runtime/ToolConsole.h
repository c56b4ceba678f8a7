#pragma once
// The tool's two outputs. Standard output carries only the texts the agent reads; every
// other message goes to the console: the system log and standard error.
#include <string_view>

void ToolConsole(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes and flushes `text` on standard output.
void PrintOutput(std::string_view text);
void PrintOutputFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
