/*
 * Gathers what the system shows about the DHCP clients of one interface, then carries out the plan
 * that PlanLeaseRenewal makes from those facts. The facts are networkd's link state file, the
 * processes in the tool's network namespace, and NetworkManager's device state when a
 * NetworkManager program is running. Each planned step either signals a running client or runs
 * commands as the superuser. RequestLeaseRenewal stops at the first step that succeeds.
 */
#include "runtime/LeaseRenewal.h"

#include "runtime/ChildProcess.h"
#include "runtime/ProcessGuard.h"
#include "runtime/ToolConsole.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Cap on the bytes read from a /proc or /run file.
constexpr size_t kStateFileLimit = 64 * 1024;

std::optional<std::string> readSmallFile(const std::string& path) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor < 0) return std::nullopt;
    std::string text;
    char buffer[4096];
    ssize_t got;
    // Reading stops once the cap is reached, so the text can go past it by up to one 4096-byte
    // chunk; a read error other than EINTR ends the loop and keeps what was read.
    while (text.size() < kStateFileLimit && ((got = ::read(descriptor, buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR)))
        if (got > 0) text.append(buffer, static_cast<size_t>(got));
    ::close(descriptor);
    return text;
}

bool isExecutable(std::string_view path) { return ::access(std::string(path).c_str(), X_OK) == 0; }

// The process's real user from the "Uid:" line of its status file.
std::optional<unsigned> realUidOf(const std::string& processDirectory) {
    const auto status = readSmallFile(processDirectory + "/status");
    if (!status) return std::nullopt;
    const auto at = status->find("\nUid:");
    if (at == std::string::npos) return std::nullopt;
    char* end = nullptr;
    // The offset 5 skips the characters of "\nUid:". strtoul then skips the following whitespace
    // and reads the first number, the real user ID; if there are no digits, the result is none.
    const unsigned long uid = std::strtoul(status->c_str() + at + 5, &end, 10);
    if (end == status->c_str() + at + 5) return std::nullopt;
    return static_cast<unsigned>(uid);
}

std::string readLinkText(const std::string& path) {
    char target[PATH_MAX + 1] = {};
    // readlink does not terminate the text, so `length` bounds it; a failed read gives an empty
    // string.
    const ssize_t length = ::readlink(path.c_str(), target, PATH_MAX);
    return length > 0 ? std::string(target, static_cast<size_t>(length)) : std::string();
}

// The processes that share the tool's network namespace; a client in another namespace
// serves other interfaces, whatever their names.
std::vector<ProcessFact> processesOfOwnNetworkNamespace() {
    std::vector<ProcessFact> processes;
    // Another user's /proc/<pid>/exe and ns/net are readable only with the superuser's rights.
    SuperuserScope superuser;
    // The namespace link text is compared literally. An unreadable own namespace gives an empty
    // list, because its empty text would otherwise match every process whose link is unreadable.
    const std::string ownNamespace = readLinkText("/proc/self/ns/net");
    DIR* directory = ::opendir("/proc");
    if (directory == nullptr || ownNamespace.empty()) {
        if (directory != nullptr) ::closedir(directory);
        return processes;
    }
    while (const dirent* entry = ::readdir(directory)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        // Only purely numeric entries are processes, and the tool itself is left out.
        if (end == entry->d_name || *end != '\0' || pid <= 0 || pid == ::getpid()) continue;
        const std::string base = std::string("/proc/") + entry->d_name;
        if (readLinkText(base + "/ns/net") != ownNamespace) continue;
        const auto uid = realUidOf(base);
        std::string executable = readLinkText(base + "/exe");
        const auto commandLine = readSmallFile(base + "/cmdline");
        // A process that exited during the scan, or whose files cannot be read, is skipped.
        if (!uid || executable.empty() || !commandLine) continue;
        processes.push_back(ProcessFact{static_cast<int>(pid), *uid, std::move(executable), SplitCommandLine(*commandLine)});
    }
    ::closedir(directory);
    return processes;
}

std::optional<std::string> networkManagerState(const std::string& interfaceName) {
    if (!isExecutable(NMCLI_PROGRAM)) return std::nullopt;
    std::string state;
    // nmcli runs with the real user's rights only; at most 4096 bytes are kept, and any nonzero
    // exit gives none.
    const int status = RunAsRealUserCapturing({std::string(NMCLI_PROGRAM), "-g", "GENERAL.STATE", "device", "show", interfaceName},
                                              state, 4096);
    if (status != 0) return std::nullopt;
    return state;
}

bool runStep(const RenewalStep& step) {
    // A signal step sends one signal with the superuser's rights and ignores any commands.
    if (step.signalPid > 0) {
        SuperuserScope superuser;
        if (::kill(step.signalPid, step.signalNumber) == 0) return true;
        ToolConsole("%s (pid %d) could not be signalled: %s", step.client.c_str(), step.signalPid, std::strerror(errno));
        return false;
    }
    for (size_t i = 0; i < step.commands.size(); ++i) {
        const bool last = i + 1 == step.commands.size();
        const auto& command = step.commands[i];
        // Only the last command may be detached, and a detached start counts as success once the
        // program runs.
        if (last && step.startLastDetached) {
            if (StartDetachedAsSuperuser(command)) continue;
            ToolConsole("%s could not be started again (%s)", step.client.c_str(), command.front().c_str());
            return false;
        }
        // Every other command must exit with 0; -1 (not started or did not exit) also fails the
        // step.
        const int status = RunAsSuperuser(command);
        if (status != 0) {
            ToolConsole("%s refused the renewal: %s returned %d", step.client.c_str(), command.front().c_str(), status);
            return false;
        }
    }
    return true;
}

} // namespace

DhcpClientFacts GatherDhcpClientFacts(const LeasekickInterface& interface) {
    DhcpClientFacts facts;
    facts.interfaceName = interface.m_InterfaceDeviceName;
    facts.networkctlPresent = isExecutable(NETWORKCTL_PROGRAM);
    // networkd's state file is named by the interface index, such as /run/systemd/netif/links/3
    // for index 3, and is read only when networkctl is executable.
    if (facts.networkctlPresent)
        facts.networkdLinkState = readSmallFile("/run/systemd/netif/links/" + std::to_string(interface.m_InterfaceIndex));
    facts.processes = processesOfOwnNetworkNamespace();
    // NetworkManager is asked only when one of its programs is running.
    if (IsProgramRunning(facts.processes, NETWORK_MANAGER_PROGRAMS))
        facts.networkManagerDeviceState = networkManagerState(interface.m_InterfaceDeviceName);
    return facts;
}

bool RequestLeaseRenewal(const LeasekickInterface& interface) {
    const auto steps = PlanLeaseRenewal(GatherDhcpClientFacts(interface));
    if (steps.empty()) {
        ToolConsole("No DHCP client manages %s", interface.m_InterfaceDeviceName.c_str());
        return false;
    }
    // Steps are tried in plan order; a failed step prints only its own reason, and the next step
    // is tried.
    for (const auto& step : steps) {
        if (runStep(step)) {
            ToolConsole("Lease renewal of %s requested from %s", interface.m_InterfaceDeviceName.c_str(), step.client.c_str());
            return true;
        }
    }
    return false;
}
