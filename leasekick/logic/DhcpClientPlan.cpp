/*
 * Plans how to ask an interface's DHCP client for a new lease, from facts gathered elsewhere.
 * PlanLeaseRenewal first checks systemd-networkd and NetworkManager, each by its running daemon
 * and its own state text, then scans processes run by real user 0, sorted by pid, for dhclient,
 * dhcpcd and udhcpc in that order. Each client check matches the executable against packaged
 * absolute paths and decides from the process's own arguments whether it serves the interface; a
 * match yields commands to run or a process to signal.
 */
#include "logic/DhcpClientPlan.h"

#include <algorithm>
#include <csignal>
#include <initializer_list>

namespace {

bool isOneOf(std::string_view value, std::initializer_list<std::string_view> choices) {
    // An exact comparison: no prefix match and no case folding.
    return std::find(choices.begin(), choices.end(), value) != choices.end();
}

std::string_view baseName(std::string_view path) {
    const auto slash = path.find_last_of('/');
    // Without a slash the whole text is the name: "udhcpc" stays "udhcpc".
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The arguments after the program name that are neither options nor option values.
std::vector<std::string> bareArguments(const std::vector<std::string>& arguments,
                                       std::initializer_list<std::string_view> optionsWithValue) {
    std::vector<std::string> bare;
    // Index 0 is the program name and is skipped.
    for (size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Any argument starting with '-' is an option; only the listed ones consume the next
        // argument, so "-pf /run/x.pid eth0" leaves just "eth0".
        if (!argument.empty() && argument[0] == '-') {
            if (isOneOf(argument, optionsWithValue)) ++i;
            continue;
        }
        bare.push_back(argument);
    }
    return bare;
}

// A client that names the interface, or names none at all (it then serves every one).
bool servesInterface(const std::vector<std::string>& bare, const std::string& interfaceName) {
    return bare.empty() || std::find(bare.begin(), bare.end(), interfaceName) != bare.end();
}

bool networkdManages(const std::optional<std::string>& state) {
    if (!state) return false;
    // Each state must fill a whole line: "ADMIN_STATE=configuredX" does not count, nor does the
    // text inside another key.
    for (const std::string_view line : {std::string_view("ADMIN_STATE=configured"), std::string_view("ADMIN_STATE=configuring")}) {
        // The search resumes one past each hit, so a partial match early in the file does not hide
        // a full line later.
        for (size_t at = state->find(line); at != std::string::npos; at = state->find(line, at + 1)) {
            const bool lineStart = at == 0 || (*state)[at - 1] == '\n';
            const size_t end = at + line.size();
            const bool lineEnd = end == state->size() || (*state)[end] == '\n';
            if (lineStart && lineEnd) return true;
        }
    }
    return false;
}

// "100 (connected)": the device is managed and its connection is up.
bool networkManagerManages(const std::optional<std::string>& state) {
    // rfind from position 0 can only match at the start, so this is a prefix test for "100".
    return state && state->rfind("100", 0) == 0;
}

std::optional<RenewalStep> dhclientStep(const ProcessFact& process, const std::string& interfaceName) {
    if (!isOneOf(process.executable, {"/usr/sbin/dhclient", "/sbin/dhclient"})) return std::nullopt;
    const auto bare = bareArguments(process.arguments, {"-p", "-pf", "-lf", "-cf", "-sf", "-s", "-g", "-e", "-H", "-F", "-V", "-C", "-I"});
    if (!servesInterface(bare, interfaceName)) return std::nullopt;
    // dhclient has no renew request: stop it without releasing ("-x", through its own pid
    // file), then start it again with its own arguments; it asks to keep its lease.
    const std::vector<std::string> ownArguments(process.arguments.begin() + 1, process.arguments.end());
    std::vector<std::string> stop{process.executable, "-x"};
    stop.insert(stop.end(), ownArguments.begin(), ownArguments.end());
    std::vector<std::string> start{process.executable};
    start.insert(start.end(), ownArguments.begin(), ownArguments.end());
    RenewalStep step{"dhclient", {stop, start}, true, 0, 0};
    return step;
}

std::optional<RenewalStep> dhcpcdStep(const ProcessFact& process, const std::string& interfaceName) {
    if (!isOneOf(process.executable, {"/usr/sbin/dhcpcd", "/sbin/dhcpcd"})) return std::nullopt;
    const auto bare = bareArguments(process.arguments, {"-c", "-e", "-f", "-h", "-i", "-I", "-l", "-m", "-o", "-O",
                                                        "-Q", "-r", "-s", "-S", "-t", "-u", "-v", "-y", "-z", "-C", "-F"});
    if (!servesInterface(bare, interfaceName)) return std::nullopt;
    // dhcpcd is asked through a single command naming the interface, without being stopped.
    return RenewalStep{"dhcpcd", {{process.executable, "-n", interfaceName}}, false, 0, 0};
}

// busybox udhcpc serves exactly one interface: "-i IF", "-iIF", "--interface=IF",
// "--interface IF"; "eth0" when none is named.
std::string udhcpcInterface(const std::vector<std::string>& arguments, size_t first) {
    std::string named = "eth0";
    for (size_t i = first; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // The last naming wins: "-i eth0 -i eth1" gives eth1; a trailing "-i" with no value is
        // ignored.
        if ((argument == "-i" || argument == "--interface") && i + 1 < arguments.size()) named = arguments[++i];
        else if (argument.rfind("--interface=", 0) == 0) named = argument.substr(12);
        else if (argument.rfind("-i", 0) == 0 && argument.size() > 2 && argument[2] != '-') named = argument.substr(2);
    }
    return named;
}

std::optional<RenewalStep> udhcpcStep(const ProcessFact& process, const std::string& interfaceName) {
    size_t first = 0;
    if (isOneOf(process.executable, {"/usr/bin/busybox", "/bin/busybox"})) {
        // The applet is named by argv[0] ("udhcpc" through a link) or by argv[1].
        if (baseName(process.arguments[0]) == "udhcpc") first = 1;
        else if (process.arguments.size() > 1 && process.arguments[1] == "udhcpc") first = 2;
        else return std::nullopt;
    } else if (isOneOf(process.executable, {"/usr/sbin/udhcpc", "/sbin/udhcpc"})) {
        first = 1;
    } else {
        return std::nullopt;
    }
    // Unlike dhclient and dhcpcd, a udhcpc that names no interface serves only eth0, not every
    // interface.
    if (udhcpcInterface(process.arguments, first) != interfaceName) return std::nullopt;
    // SIGUSR1 is udhcpc's own "renew the lease now".
    return RenewalStep{"udhcpc", {}, false, process.pid, SIGUSR1};
}

} // namespace

// Each NUL ends an argument and the final NUL leaves nothing, ending the loop: "a\0b\0" gives
// {"a", "b"}, while "a\0\0b\0" keeps an empty middle argument and gives {"a", "", "b"}.
std::vector<std::string> SplitCommandLine(std::string_view raw) {
    std::vector<std::string> arguments;
    while (!raw.empty()) {
        const auto end = raw.find('\0');
        arguments.emplace_back(raw.substr(0, end));
        if (end == std::string_view::npos) break;
        raw.remove_prefix(end + 1);
    }
    return arguments;
}

bool IsProgramRunning(const std::vector<ProcessFact>& processes, const std::vector<std::string_view>& programs) {
    return std::any_of(processes.begin(), processes.end(), [&](const ProcessFact& process) {
        return std::find(programs.begin(), programs.end(), process.executable) != programs.end();
    });
}

std::vector<RenewalStep> PlanLeaseRenewal(const DhcpClientFacts& facts) {
    const std::string& name = facts.interfaceName;
    std::vector<RenewalStep> steps;
    // An empty interface name yields no steps at all.
    if (name.empty()) return steps;
    // networkd counts only when networkctl is present, its daemon runs and the link's state file
    // shows a configured or configuring admin state.
    if (facts.networkctlPresent && IsProgramRunning(facts.processes, NETWORKD_PROGRAMS) && networkdManages(facts.networkdLinkState))
        steps.push_back({"systemd-networkd", {{std::string(NETWORKCTL_PROGRAM), "renew", name}}, false, 0, 0});
    // NetworkManager counts when its daemon runs and the device state starts with "100".
    if (IsProgramRunning(facts.processes, NETWORK_MANAGER_PROGRAMS) && networkManagerManages(facts.networkManagerDeviceState))
        steps.push_back({"NetworkManager", {{std::string(NMCLI_PROGRAM), "device", "connect", name}}, false, 0, 0});

    std::vector<ProcessFact> byPid;
    for (const auto& process : facts.processes)
        // A process that is ending shows an empty command line: it serves nothing.
        if (process.realUid == 0 && process.pid > 0 && !process.arguments.empty()) byPid.push_back(process);
    // Sorting by pid fixes the order among clients of one kind, whatever order the processes were
    // read in.
    std::sort(byPid.begin(), byPid.end(), [](const ProcessFact& a, const ProcessFact& b) { return a.pid < b.pid; });

    // The client kind is the outer loop, so every dhclient step precedes any dhcpcd step, and
    // every dhcpcd step any udhcpc step, regardless of pid.
    for (auto stepOf : {dhclientStep, dhcpcdStep, udhcpcStep})
        for (const auto& process : byPid)
            if (auto step = stepOf(process, name)) steps.push_back(std::move(*step));
    return steps;
}
