/*
 * Derives the Mac-style OS identity strings the agent reports from OsFacts. Version numbers become
 * the version, build and user-agent strings. Substring tests on the kernel text's architecture
 * marker choose the 32-bit, 64-bit or PPC variant and an architecture code. Each function has a
 * pure form taking facts and a no-argument form that reads os-release and uname afresh on every
 * call.
 */
#include "sys/OsIdentity.h"

#include "store/KepLog.h"

namespace {

bool KernelTextHas(const OsFacts& facts, const char* marker) {
    // A plain substring search: the release and machine parts of the kernel text are lower-cased,
    // so only the appended RELEASE_ tag can match an upper-case marker.
    return facts.kernelText.find(marker) != std::string::npos;
}

// The first Debug line that GetMacOSVersion, GetMacOSUserAgentVersion and
// GetMacOSBuildNumber share when the numbers come from os-release.
void LogProcessInformationVersion(const OsFacts& facts) {
    if (facts.fromProcessInformation)
        KEP_DEBUG("(MAIN) - MAC %d %d log--- System Architecture returned OS Type - MAC_OS_64_%ld_%ld_%ld", facts.major,
                  facts.minor, static_cast<long>(facts.major), static_cast<long>(facts.minor),
                  static_cast<long>(facts.patch));
}

} // namespace

bool is64bitOS(const OsFacts& facts) {
    return KernelTextHas(facts, "X86_64") || KernelTextHas(facts, "PPC64") || KernelTextHas(facts, "PPC_64");
}

bool isPPCOS(const OsFacts& facts) {
    // "PPC" also matches "PPC64", so 64-bit PowerPC counts too.
    return KernelTextHas(facts, "PPC");
}

bool IsAboveMac109(const OsFacts& facts) {
    // Only major version 10 qualifies: 10.12 gives true, while 11.0 or 22.4 give false.
    return facts.major == 10 && facts.minor > 9;
}

std::string GetMacOSVersionString(const OsFacts& facts) {
    if (facts.fromProcessInformation)
        KEP_DEBUG("(MAIN) - SSSS %d %d--- System Architecture returned PPC 64 bit OS Type - MAC_OS_64_%ld_%ld_%ld",
                  facts.major, facts.minor, static_cast<long>(facts.major), static_cast<long>(facts.minor),
                  static_cast<long>(facts.patch));
    KEP_DEBUG("(MAIN) - Operating System Version Information [%s]", facts.kernelText.c_str());

    const std::string numbers = std::to_string(facts.major) + "_" + std::to_string(facts.minor);
    // Example with VERSION_ID 22.04: x86_64 gives MAC_OS_64_22_4 and ppc64 gives
    // MAC_OS_64_22_4_PPC. i686, 32-bit ppc and machines without a marker such as aarch64 all take
    // this branch and give MAC_OS_22_4.
    if (!is64bitOS(facts)) {
        KEP_DEBUG("(MAIN) - System Architecture returned I386 32 bit OS Type - MAC_OS_%d_%d", facts.major, facts.minor);
        return "MAC_OS_" + numbers;
    }
    if (isPPCOS(facts)) {
        KEP_DEBUG("(MAIN) - System Architecture returned PPC 64 bit OS Type - MAC_OS_64_%d_%d_PPC", facts.major,
                  facts.minor);
        return "MAC_OS_64_" + numbers + "_PPC";
    }
    KEP_DEBUG("(MAIN) - System Architecture returned X86 64 bit OS Type - MAC_OS_64_%d_%d", facts.major, facts.minor);
    return "MAC_OS_64_" + numbers;
}

std::string GetMacOSVersion(const OsFacts& facts) {
    LogProcessInformationVersion(facts);
    KEP_DEBUG("(MAIN) - OS Version is 2.%d.%d", facts.major, facts.minor);
    // VERSION_ID 22.04 gives "2.22.4".
    return "2." + std::to_string(facts.major) + "." + std::to_string(facts.minor);
}

std::string GetMacOSBuildNumber(const OsFacts& facts) {
    if (facts.fromProcessInformation) {
        LogProcessInformationVersion(facts);
        KEP_DEBUG("(MAIN) - OS Version is %ld_%ld", static_cast<long>(facts.major), static_cast<long>(facts.minor));
    } else {
        KEP_DEBUG("(MAIN) - OS Version is %d", facts.patch);
    }
    // Only the patch is returned: 22.04 gives "0", and a kernel release 6.1.5 used as fallback
    // gives "5".
    return std::to_string(facts.patch);
}

std::optional<std::string> GetMacOSArchitecture(const OsFacts& facts) {
    std::optional<std::string> architecture;
    // X86_64 is tested before PPC; PPC64 maps to "31", plain PPC to "3", and a machine without a
    // marker returns none.
    if (KernelTextHas(facts, "X86_64"))
        architecture = "30";
    else if (KernelTextHas(facts, "I386"))
        architecture = "0";
    else if (KernelTextHas(facts, "PPC"))
        architecture = is64bitOS(facts) ? "31" : "3";
    KEP_DEBUG("(MAIN) - OS Architecture is %s", architecture ? architecture->c_str() : "(null)");
    return architecture;
}

std::string GetMacOSUserAgentVersion(const OsFacts& facts) {
    LogProcessInformationVersion(facts);
    KEP_DEBUG("(MAIN) - OS Version is %d_%d_%d", facts.major, facts.minor, facts.patch);
    // VERSION_ID 22.04 gives "22_4_0".
    return std::to_string(facts.major) + "_" + std::to_string(facts.minor) + "_" + std::to_string(facts.patch);
}

// Each call reads the live facts again; nothing is cached between calls.
std::string GetMacOSVersionString() { return GetMacOSVersionString(ReadLiveOsFacts()); }
std::string GetMacOSVersion() { return GetMacOSVersion(ReadLiveOsFacts()); }
std::string GetMacOSBuildNumber() { return GetMacOSBuildNumber(ReadLiveOsFacts()); }
std::optional<std::string> GetMacOSArchitecture() { return GetMacOSArchitecture(ReadLiveOsFacts()); }
std::string GetMacOSUserAgentVersion() { return GetMacOSUserAgentVersion(ReadLiveOsFacts()); }
bool is64bitOS() { return is64bitOS(ReadLiveOsFacts()); }
bool isPPCOS() { return isPPCOS(ReadLiveOsFacts()); }
bool IsAboveMac109() { return IsAboveMac109(ReadLiveOsFacts()); }
