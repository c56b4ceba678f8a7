#pragma once
// What the support archive holds and where each piece comes from on this machine.
// Entry names are relative to the archive's top folder and stay as support knows them.
#include "sys/Paths.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// A file copied as it is.
struct FileSource {
    std::string sourcePath;
    std::string entryName;
};

// A system log of which only the last `limit` bytes are kept.
struct BoundedFileSource {
    std::string sourcePath;
    std::string entryName;
    size_t limit = 0;
};

// A program's standard output. The first candidate that exists is run; with none the
// entry is left out. A non-zero `limit` keeps only the output's last bytes.
struct CommandSource {
    std::vector<std::string> programCandidates;
    std::vector<std::string> arguments;
    std::string entryName;
    size_t limit = 0;
};

inline constexpr size_t kSystemLogLimitBytes = 8u * 1024 * 1024;
// The journal is asked for at most this many lines, so that a long-running boot does not
// have to be held in memory before it is cut to kSystemLogLimitBytes.
inline constexpr int kJournalLineLimit = 100000;

inline constexpr const char* kAgentFolderEntry = "KepAgent";
inline constexpr const char* kCrashReportFolderEntry = "CrashReporter";

// The agent's logs and settings, in the order they are copied.
std::vector<FileSource> AgentFileSources(const Paths& paths);

// The journal of the current boot and its kernel part, for machines that keep one.
std::vector<CommandSource> JournalSources(const Paths& paths);
// False for journalctl's answer when the journal holds nothing it may show
// ("-- No entries --"): the log files are then the better source.
bool JournalHasEntries(std::string_view output);
// The classic log files, for machines without a journal (or whose journal cannot be read).
std::vector<BoundedFileSource> SystemLogFileSources(const Paths& paths);

// Network interfaces, processes, sockets.
std::vector<CommandSource> DiagnosticCommandSources(const Paths& paths);

// Folders that hold crash reports of our programs.
std::string ApportCrashFolder(const Paths& paths);
std::string CoredumpFolder(const Paths& paths);
// The summary of one systemd-coredump entry, named by its file in the coredump folder.
CommandSource CoredumpSummarySource(const Paths& paths, const std::string& coreFileName);

// The usual install locations of a system program, under the sysroot when one is set.
std::vector<std::string> ProgramCandidates(const Paths& paths, const std::string& programName);
