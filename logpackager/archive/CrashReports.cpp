/*
 * Recognises crash reports of the agent and the packager by file name alone, covering apport
 * ".crash" names and systemd-coredump "core." names. OwnerOf dispatches on the report kind, so
 * SelectCrashReports can order and trim a mixed list per program.
 */
#include "archive/CrashReports.h"

#include <algorithm>

namespace {

constexpr std::string_view kAgentProgram = "kepagent";
constexpr std::string_view kPackagerProgram = "kepagent-logpackager";
constexpr size_t kKernelCommandNameLength = 15;

bool isAllDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The character before the program name must be "_". This matches "_usr_bin_kepagent" but not
// "_usr_bin_xkepagent".
CrashOwner ownerOfProgramPath(std::string_view mangledPath) {
    const auto endsWithProgram = [&](std::string_view program) {
        return mangledPath.size() > program.size() && mangledPath.ends_with(program) &&
               mangledPath[mangledPath.size() - program.size() - 1] == '_';
    };
    if (endsWithProgram(kPackagerProgram)) return CrashOwner::Packager;
    if (endsWithProgram(kAgentProgram)) return CrashOwner::Agent;
    return CrashOwner::None;
}

} // namespace

CrashOwner ApportReportOwner(std::string_view fileName) {
    constexpr std::string_view suffix = ".crash";
    if (!fileName.ends_with(suffix)) return CrashOwner::None;
    // In "_usr_bin_kepagent.1000.crash" the stem is "_usr_bin_kepagent.1000". The last dot comes
    // before the all-digit "1000", and "_usr_bin_kepagent" gives Agent.
    std::string_view stem = fileName.substr(0, fileName.size() - suffix.size());
    const auto dot = stem.find_last_of('.');
    if (dot == std::string_view::npos || !isAllDigits(stem.substr(dot + 1))) return CrashOwner::None;
    return ownerOfProgramPath(stem.substr(0, dot));
}

CrashOwner CoredumpOwner(std::string_view fileName) {
    constexpr std::string_view prefix = "core.";
    if (!fileName.starts_with(prefix)) return CrashOwner::None;
    const std::string_view rest = fileName.substr(prefix.size());
    const std::string_view command = rest.substr(0, rest.find('.'));
    // When there is no dot, find returns npos and command equals rest. So "core.kepagent" alone
    // gives None.
    if (command == rest) return CrashOwner::None; // no fields after the command name
    if (command == kAgentProgram) return CrashOwner::Agent;
    // Both the kernel's 15-character cut "kepagent-logpac" and the full name count as the
    // packager.
    if (command == kPackagerProgram.substr(0, kKernelCommandNameLength) || command == kPackagerProgram)
        return CrashOwner::Packager;
    return CrashOwner::None;
}

CrashOwner OwnerOf(const CrashReport& report) {
    return report.kind == CrashReportKind::Apport ? ApportReportOwner(report.name) : CoredumpOwner(report.name);
}

std::vector<CrashReport> SelectCrashReports(std::vector<CrashReport> reports) {
    // Newest first. Equal times are ordered by name, so the selection does not depend on directory
    // order.
    std::stable_sort(reports.begin(), reports.end(), [](const CrashReport& a, const CrashReport& b) {
        if (a.modified != b.modified) return a.modified > b.modified;
        return a.name < b.name;
    });
    std::vector<CrashReport> selected;
    // The agent is processed first, which puts its reports ahead of the packager's. Reports owned
    // by None never match and are left out.
    for (const CrashOwner owner : {CrashOwner::Agent, CrashOwner::Packager}) {
        std::vector<CrashReport> ofOwner;
        for (const CrashReport& report : reports)
            if (OwnerOf(report) == owner) ofOwner.push_back(report);
        // Five agent reports keep the two newest, three also keep two, and two keep both.
        if (ofOwner.size() >= 3) ofOwner.resize(2);
        selected.insert(selected.end(), ofOwner.begin(), ofOwner.end());
    }
    return selected;
}
