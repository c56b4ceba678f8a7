#pragma once
// The I/O behind each kind of archive source. A source that is missing or cannot be read
// is skipped without a word: support gets whatever the machine has.
#include "archive/ArchiveSources.h"
#include "archive/CrashReports.h"

#include <optional>
#include <string>
#include <vector>

// Copies the file to <staging>/<entry> when it is a readable regular file.
bool CopyFileSource(const FileSource& source, const std::string& stagingFolder);

// Copies the last `limit` bytes of the file, from a line start, to <staging>/<entry>.
bool CopyBoundedFileSource(const BoundedFileSource& source, const std::string& stagingFolder);

// The first candidate that is an executable regular file.
std::optional<std::string> FindProgram(const std::vector<std::string>& candidates);

struct CommandOutput {
    int status = 0; // as ExecCommand reports it
    std::string output;
};
// Runs the command (no shell) and captures its standard output. None when no candidate
// program exists.
std::optional<CommandOutput> RunCommand(const CommandSource& source);

// Writes a command's output, cut to the source's limit, to <staging>/<entry>.
bool WriteCommandOutput(const CommandSource& source, const std::string& output, const std::string& stagingFolder);

// RunCommand, then WriteCommandOutput of whatever it printed; false when no program exists.
bool RunCommandSource(const CommandSource& source, const std::string& stagingFolder);

// The crash reports in a folder, of any program (the caller selects); none when the
// folder cannot be listed.
std::vector<CrashReport> ListCrashReports(const std::string& folder, CrashReportKind kind);

// Copies an apport report without its binary fields to <staging>/<entry>.
bool CopyApportReport(const std::string& reportPath, const std::string& stagingFolder, const std::string& entryName);

// Writes `text` to <staging>/<entry> (a new file).
bool WriteStagingFile(const std::string& stagingFolder, const std::string& entryName, const std::string& text);
