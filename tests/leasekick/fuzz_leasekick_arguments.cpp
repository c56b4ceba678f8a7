// leasekick's readers of outside text: its command line and the command lines of other
// processes (/proc/<pid>/cmdline). The input is NUL-separated words. Whatever the words,
// an accepted command carries only a strict MAC or a dotted-quad address.
#include "logic/AddressText.h"
#include "logic/CommandLine.h"
#include "logic/DhcpClientPlan.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> words = SplitCommandLine(text);

    const CommandLineReading reading = ParseCommandLine(words);
    if (reading.command) {
        const LeasekickCommand& command = *reading.command;
        const bool checked = command.action == LeasekickAction::RemoveArpEntry ? ParseDottedQuad(command.argument).has_value()
                             : command.action == LeasekickAction::Install      ? command.argument.empty()
                                                                               : IsStrictMacAddress(command.argument);
        if (!checked) std::abort();
    }

    DhcpClientFacts facts;
    facts.interfaceName = words.empty() ? "eth0" : words.back();
    facts.networkctlPresent = true;
    facts.networkdLinkState = std::string(text);
    facts.networkManagerDeviceState = std::string(text);
    int pid = 1;
    for (const char* executable : {"/usr/sbin/dhclient", "/usr/sbin/dhcpcd", "/usr/bin/busybox", "/sbin/udhcpc",
                                   "/usr/lib/systemd/systemd-networkd", "/usr/sbin/NetworkManager"})
        facts.processes.push_back(ProcessFact{pid++, 0, executable, words});
    for (const RenewalStep& step : PlanLeaseRenewal(facts))
        for (const auto& command : step.commands)
            if (command.empty() || command.front().empty() || command.front()[0] != '/') std::abort();
    return 0;
}
