#pragma once
// `kepagent-logpackager --cli`: the wizard's archive without a window.
#include "archive/CommandLine.h"

#include <string>

// Builds the archive at the command line's --output path (else `defaultArchivePath`).
// Exit statuses: 0 written, 1 refused name or failed, 130 interrupted (everything removed).
int RunPackagerCli(const PackagerCommandLine& commandLine, const std::string& defaultArchivePath);
