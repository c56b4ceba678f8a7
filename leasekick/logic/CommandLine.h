#pragma once
// The tool's command line: what to do, or how to fail. Every argument is checked here
// before anything else happens.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class LeasekickAction {
    RenewLease,      // leasekick MAC
    Install,         // leasekick -i
    InstallAndRenew, // leasekick -i MAC
    RemoveArpEntry,  // leasekick -r IP
};

struct LeasekickCommand {
    LeasekickAction action = LeasekickAction::RenewLease;
    std::string argument; // the MAC (as given) or the IPv4 address; empty for a bare install
};

// Exit statuses the agent reads.
inline constexpr int LEASEKICK_EXIT_OK = 0;
inline constexpr int LEASEKICK_EXIT_BAD_ARGUMENTS = 1;
inline constexpr int LEASEKICK_EXIT_NO_INTERFACE = 2;
inline constexpr int LEASEKICK_EXIT_NO_ARP_ENTRY = 4;

struct CommandLineReading {
    std::optional<LeasekickCommand> command; // none: exit with LEASEKICK_EXIT_BAD_ARGUMENTS
    bool showUsage = false;                  // print UsageText() on standard output first
};

// `arguments` excludes the program name. Options are compared whole and case-sensitively;
// with two arguments whose first is neither "-i" nor "-r" the second is the MAC. A MAC
// that is not six two-digit hexadecimal groups, or an address that is not a dotted quad,
// is refused with the usage text; "-r" alone is refused silently.
CommandLineReading ParseCommandLine(const std::vector<std::string>& arguments);

// The three lines printed for a wrong command line.
std::string_view UsageText();
