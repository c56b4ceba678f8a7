/*
 * Turns the tool's arguments into one LeasekickCommand or a refusal; a MAC always passes
 * IsStrictMacAddress and an address ParseDottedQuad before a command is built.
 */
#include "logic/CommandLine.h"

#include "logic/AddressText.h"

namespace {

// With showUsage the caller prints the usage text before exiting; without it the refusal is
// silent.
CommandLineReading refused(bool showUsage) { return CommandLineReading{std::nullopt, showUsage}; }

CommandLineReading withMac(LeasekickAction action, const std::string& mac) {
    if (!IsStrictMacAddress(mac)) return refused(true);
    return CommandLineReading{LeasekickCommand{action, mac}, false};
}

} // namespace

std::string_view UsageText() {
    return "Invalid parameter\n"
           ".[Usage] leasekick [-i] MAC_ADDRESS (MAC_ADDRESS in ':' seperated form)\n"
           ".[Usage] leasekick -r IP_ADDRESS  (IP_ADDRESS in  '.' seperated form)\n";
}

CommandLineReading ParseCommandLine(const std::vector<std::string>& arguments) {
    // No arguments, or more than two, are refused with the usage text.
    if (arguments.empty() || arguments.size() > 2) return refused(true);
    const std::string& first = arguments[0];
    if (arguments.size() == 1) {
        if (first == "-i") return CommandLineReading{LeasekickCommand{LeasekickAction::Install, {}}, false};
        // A lone "-r" is the only refusal without usage text.
        if (first == "-r") return refused(false);
        return withMac(LeasekickAction::RenewLease, first);
    }
    const std::string& second = arguments[1];
    if (first == "-i") return withMac(LeasekickAction::InstallAndRenew, second);
    if (first == "-r") {
        // The address is only checked; the command keeps the text as given.
        if (!ParseDottedQuad(second)) return refused(true);
        return CommandLineReading{LeasekickCommand{LeasekickAction::RemoveArpEntry, second}, false};
    }
    // Any other first argument is ignored: "x AA:BB:CC:DD:EE:FF" renews exactly as the MAC alone
    // would.
    return withMac(LeasekickAction::RenewLease, second);
}
