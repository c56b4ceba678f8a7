/*
 * Lists every source the archive is filled from: agent files, journal commands or the fallback log
 * files, diagnostic commands, and crash folders. Each machine path goes through
 * Paths::machinePath, so a sysroot can redirect reads, while entry names stay fixed and relative
 * to the archive's top folder. Commands carry several program candidates, and the first one that
 * exists is run.
 */
#include "archive/ArchiveSources.h"

#include "store/LogLine.h"

namespace {

// Agent entries all land under the archive's "KepAgent" folder.
std::string agentEntry(const char* name) { return JoinPath(kAgentFolderEntry, name); }

constexpr const char* kCoredumpFolder = "/var/lib/systemd/coredump";

} // namespace

// There are four candidates per program, in this order, so /usr/sbin is tried before /usr/bin,
// /sbin and /bin.
std::vector<std::string> ProgramCandidates(const Paths& paths, const std::string& programName) {
    std::vector<std::string> candidates;
    for (const char* folder : {"/usr/sbin", "/usr/bin", "/sbin", "/bin"})
        candidates.push_back(paths.machinePath(JoinPath(folder, programName)));
    return candidates;
}

std::vector<FileSource> AgentFileSources(const Paths& paths) {
    const std::string userFolder = paths.userAgentDir();
    const std::string machineFolder = paths.machineSettingsDir();
    // The event log appears twice, as the current file and its previous file. The machine-wide
    // setting.xml is renamed global_setting.xml so it does not clash with the user's setting.xml
    // entry.
    return {
        {paths.eventLogPath(), agentEntry("event.log")},
        {PreviousLogPath(paths.eventLogPath()), agentEntry("eventPrevious.log")},
        {JoinPath(userFolder, "preference.plist"), agentEntry("preference.plist")},
        {JoinPath(userFolder, "setting.xml"), agentEntry("setting.xml")},
        {JoinPath(paths.resourcesDir(), "setting.plist"), agentEntry("setting.plist")},
        {JoinPath(machineFolder, "setting.xml"), agentEntry("global_setting.xml")},
        {JoinPath(machineFolder, "ZelAgentConnectionData.plist"), agentEntry("ZelAgentConnectionData.plist")},
    };
}

std::vector<CommandSource> JournalSources(const Paths& paths) {
    const auto journalctl = ProgramCandidates(paths, "journalctl");
    // This gives "--lines=100000". "-b" limits the journal to the current boot, and "-k" limits it
    // to kernel messages.
    const std::string lines = "--lines=" + std::to_string(kJournalLineLimit);
    return {
        {journalctl, {"-b", "--no-pager", lines}, "system.log", kSystemLogLimitBytes},
        {journalctl, {"-k", "-b", "--no-pager", lines}, "kernel.log", kSystemLogLimitBytes},
    };
}

bool JournalHasEntries(std::string_view output) {
    while (!output.empty() && (output.back() == '\n' || output.back() == ' ')) output.remove_suffix(1);
    return !output.empty() && output != "-- No entries --";
}

std::vector<BoundedFileSource> SystemLogFileSources(const Paths& paths) {
    return {
        {paths.machinePath("/var/log/syslog"), "system.log", kSystemLogLimitBytes},
        {paths.machinePath("/var/log/kern.log"), "kernel.log", kSystemLogLimitBytes},
    };
}

std::vector<CommandSource> DiagnosticCommandSources(const Paths& paths) {
    // A limit of 0 keeps each command's whole output.
    return {
        {ProgramCandidates(paths, "ip"), {"addr"}, "ifconfig.txt", 0},
        {ProgramCandidates(paths, "top"), {"-b", "-n", "1"}, "top.txt", 0},
        {ProgramCandidates(paths, "ps"), {"ax"}, "running-process.txt", 0},
        {ProgramCandidates(paths, "ss"), {"-tanu"}, "netstat.txt", 0},
    };
}

std::string ApportCrashFolder(const Paths& paths) { return paths.machinePath("/var/crash"); }
std::string CoredumpFolder(const Paths& paths) { return paths.machinePath(kCoredumpFolder); }

CommandSource CoredumpSummarySource(const Paths& paths, const std::string& coreFileName) {
    // The journal records the dump under its real path, whatever sysroot the files are read from.
    const std::string match = "COREDUMP_FILENAME=" + JoinPath(kCoredumpFolder, coreFileName);
    // The entry becomes "CrashReporter/<core file name>.txt".
    return {ProgramCandidates(paths, "coredumpctl"),
            {"info", "--no-pager", match},
            JoinPath(kCrashReportFolderEntry, coreFileName + ".txt"),
            0};
}
