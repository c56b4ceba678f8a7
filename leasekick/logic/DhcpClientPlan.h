#pragma once
// Which DHCP client manages an interface, and how to ask each one for a new lease. The
// clients are tried in a fixed order: systemd-networkd, NetworkManager, dhclient, dhcpcd,
// udhcpc. Every program is named by an absolute path; nothing goes through a shell.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::string_view NETWORKCTL_PROGRAM = "/usr/bin/networkctl";
inline constexpr std::string_view NMCLI_PROGRAM = "/usr/bin/nmcli";

// A running process of the tool's own network namespace, as /proc shows it.
struct ProcessFact {
    int pid = 0;
    unsigned realUid = 0;
    std::string executable;             // the target of /proc/<pid>/exe
    std::vector<std::string> arguments; // argv, program name first
};

struct DhcpClientFacts {
    std::string interfaceName;
    bool networkctlPresent = false;
    // systemd-networkd's state file of the interface (/run/systemd/netif/links/<index>).
    std::optional<std::string> networkdLinkState;
    // NetworkManager's state of the device ("100 (connected)"), when NetworkManager runs.
    std::optional<std::string> networkManagerDeviceState;
    // The processes of the tool's network namespace: the clients and the managers that
    // serve this namespace's interfaces (a manager elsewhere knows other interfaces).
    std::vector<ProcessFact> processes;
};

// A process of `processes` runs one of the programs.
bool IsProgramRunning(const std::vector<ProcessFact>& processes, const std::vector<std::string_view>& programs);

inline const std::vector<std::string_view> NETWORKD_PROGRAMS{"/usr/lib/systemd/systemd-networkd", "/lib/systemd/systemd-networkd"};
inline const std::vector<std::string_view> NETWORK_MANAGER_PROGRAMS{"/usr/sbin/NetworkManager", "/sbin/NetworkManager"};

struct RenewalStep {
    std::string client;                             // "systemd-networkd", "dhclient", ...
    std::vector<std::vector<std::string>> commands; // run in order; each must exit with 0
    bool startLastDetached = false;                 // the last command is a client started anew
    int signalPid = 0;                              // > 0: send `signalNumber` to this process
    int signalNumber = 0;
};

// The requests to try, in order, until one is accepted. Only clients run by the superuser
// from their packaged locations count: a program is re-run or signalled with the
// superuser's rights, so a look-alike started by anyone else must never be.
std::vector<RenewalStep> PlanLeaseRenewal(const DhcpClientFacts& facts);

// The whole-argument reading of /proc/<pid>/cmdline (NUL-separated, NUL-terminated).
std::vector<std::string> SplitCommandLine(std::string_view raw);
