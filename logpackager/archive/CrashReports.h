#pragma once
// Which crash reports of our own programs go into the support archive.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class CrashOwner { None, Agent, Packager };

// Where a report came from: an apport report is a text file copied as it is; a
// systemd-coredump entry is a memory image, of which only its text summary is archived.
enum class CrashReportKind { Apport, Coredump };

struct CrashReport {
    std::string name;          // file name in its folder
    std::int64_t modified = 0; // modification time, any monotone unit
    CrashReportKind kind = CrashReportKind::Apport;
};

// Apport names a report after the program's path with "/" turned into "_", then the
// user id: "_usr_bin_kepagent.1000.crash". Only ".crash" files count.
CrashOwner ApportReportOwner(std::string_view fileName);

// systemd-coredump names a dump "core.<comm>.<uid>.<boot id>.<pid>.<usec>[.zst]"; the
// kernel cuts the command name to 15 characters ("kepagent-logpac").
CrashOwner CoredumpOwner(std::string_view fileName);

CrashOwner OwnerOf(const CrashReport& report);

// Per program (the agent, the packager): fewer than three reports are all kept; three
// or more keep the two most recently modified. Reports of other programs are dropped.
// The result lists the agent's reports first, newest first within each program.
std::vector<CrashReport> SelectCrashReports(std::vector<CrashReport> reports);
