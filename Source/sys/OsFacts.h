#pragma once
// What the OS strings are made of, read from Linux sources:
//  - major.minor.patch from VERSION_ID of os-release ("22.04" → 22.4.0, a missing part counts as 0);
//    when that is absent or not numeric, from the leading numbers of the kernel release
//    ("6.1.0-18-amd64" → 6.1.0);
//  - a "kernel text" holding an architecture marker derived from `uname -m` so that the
//    server-facing substring rules keep working: x86_64 → "X86_64", i?86 → "I386",
//    ppc64* → "PPC64", other ppc* → "PPC", anything else (aarch64, riscv64...) → none.
// The pure part (OsFactsFrom) takes the texts; ReadLiveOsFacts gathers them.
#include <optional>
#include <string>
#include <string_view>

struct OsFacts {
    int major = 0;
    int minor = 0;
    int patch = 0;
    std::string kernelText;
    // True when the numbers came from os-release VERSION_ID: that source plays the part of
    // the "process information" query and its Debug lines are logged. False for the kernel
    // release fallback, which plays the older system-version query.
    bool fromProcessInformation = false;
};

// The uname fields that matter.
struct UnameFields {
    std::string release; // "6.1.0-18-amd64"
    std::string machine; // "x86_64"
};

// The architecture marker for a `uname -m` value, empty when there is none.
std::string ArchitectureMarker(std::string_view machine);

// VERSION_ID of an os-release text (shell-style KEY=value lines, quotes removed), or none.
std::optional<std::string> OsReleaseVersionId(std::string_view osReleaseText);

// Pure: the facts for an os-release text (none when the file could not be read) and uname.
OsFacts OsFactsFrom(const std::optional<std::string>& osReleaseText, const UnameFields& uname);

// Reads os-release (the machine path "/etc/os-release", else "/usr/lib/os-release", both
// under KEPAGENT_SYSROOT when set) and uname(2).
OsFacts ReadLiveOsFacts();
