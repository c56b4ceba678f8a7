// Which DHCP client is asked to renew, and how, as tables over process facts.
#include "logic/DhcpClientPlan.h"
#include "logic/PrivilegeRules.h"

#include <csignal>
#include <gtest/gtest.h>

namespace {

using Strings = std::vector<std::string>;

// The uid defaults to 0, so a process counts as the superuser's unless a case says otherwise.
ProcessFact process(int pid, std::string executable, Strings arguments, unsigned uid = 0) {
    return ProcessFact{pid, uid, std::move(executable), std::move(arguments)};
}

// Reduces a plan to its client names, so a whole plan's order is compared in one line.
std::vector<std::string> clientsOf(const std::vector<RenewalStep>& steps) {
    std::vector<std::string> clients;
    for (const auto& step : steps) clients.push_back(step.client);
    return clients;
}

// The processes are listed in the reverse of the expected order, so the plan's order comes from
// the planner, not from the process list.
TEST(DhcpClientPlanTest, AsksEveryManagingClientInTheFixedOrder) {
    DhcpClientFacts facts;
    facts.interfaceName = "eth0";
    facts.networkctlPresent = true;
    // The state text mimics networkd's link state file, a comment line included; only the
    // ADMIN_STATE line decides.
    facts.networkdLinkState = "# This is private data.\nADMIN_STATE=configured\nOPER_STATE=routable\n";
    facts.networkManagerDeviceState = "100 (connected)\n";
    facts.processes = {
        process(900, "/usr/bin/busybox", {"udhcpc", "-i", "eth0"}),
        process(800, "/usr/sbin/dhcpcd", {"dhcpcd", "-q", "eth0"}),
        process(700, "/usr/sbin/dhclient", {"/sbin/dhclient", "-pf", "/run/d.pid", "eth0"}),
        process(10, "/usr/sbin/NetworkManager", {"/usr/sbin/NetworkManager", "--no-daemon"}),
        process(11, "/usr/lib/systemd/systemd-networkd", {"/lib/systemd/systemd-networkd"}, 101),
    };
    const auto steps = PlanLeaseRenewal(facts);
    // The order is networkd, NetworkManager, dhclient, dhcpcd, udhcpc.
    EXPECT_EQ(clientsOf(steps), (Strings{"systemd-networkd", "NetworkManager", "dhclient", "dhcpcd", "udhcpc"}));
    // networkd and NetworkManager are asked through their command-line tools with the interface
    // name, not signalled.
    EXPECT_EQ(steps[0].commands, (std::vector<Strings>{{"/usr/bin/networkctl", "renew", "eth0"}}));
    EXPECT_EQ(steps[1].commands, (std::vector<Strings>{{"/usr/bin/nmcli", "device", "connect", "eth0"}}));
    // dhclient is stopped without a release and started again with its own arguments.
    EXPECT_EQ(steps[2].commands, (std::vector<Strings>{{"/usr/sbin/dhclient", "-x", "-pf", "/run/d.pid", "eth0"},
                                                       {"/usr/sbin/dhclient", "-pf", "/run/d.pid", "eth0"}}));
    // Only the last command, the restart, runs detached, so the tool does not wait on a client
    // that keeps running.
    EXPECT_TRUE(steps[2].startLastDetached);
    EXPECT_EQ(steps[3].commands, (std::vector<Strings>{{"/usr/sbin/dhcpcd", "-n", "eth0"}}));
    // udhcpc gets SIGUSR1 by pid instead of a command, which is why its command list is empty.
    EXPECT_EQ(steps[4].signalPid, 900);
    EXPECT_EQ(steps[4].signalNumber, SIGUSR1);
    EXPECT_TRUE(steps[4].commands.empty());
}

// Each case holds one candidate process, so the plan has one step when it is asked and none
// otherwise.
TEST(DhcpClientPlanTest, OnlyClientsThatServeTheInterfaceCount) {
    struct Case {
        const char* what;
        ProcessFact client;
        bool asked;
    };
    // An interface name counts only as a free argument: "-pf eth0 eth1" serves eth1 because eth0
    // is the value of -pf; no interface argument at all means every interface, and udhcpc with
    // none defaults to eth0.
    const std::vector<Case> cases = {
        {"dhclient for another interface", process(5, "/sbin/dhclient", {"dhclient", "eth1"}), false},
        {"dhclient whose option value looks like the name", process(5, "/sbin/dhclient", {"dhclient", "-pf", "eth0", "eth1"}), false},
        {"dhclient serving every interface", process(5, "/sbin/dhclient", {"dhclient", "-v", "-pf", "/run/x.pid"}), true},
        {"dhcpcd in manager mode", process(5, "/usr/sbin/dhcpcd", {"dhcpcd", "-B"}), true},
        {"dhcpcd for another interface", process(5, "/usr/sbin/dhcpcd", {"dhcpcd", "eth1"}), false},
        {"udhcpc through its own link", process(5, "/usr/bin/busybox", {"/sbin/udhcpc", "-ieth0"}), true},
        {"udhcpc with the long option", process(5, "/bin/busybox", {"busybox", "udhcpc", "--interface=eth0"}), true},
        {"udhcpc defaulting to eth0", process(5, "/usr/bin/busybox", {"udhcpc", "-f"}), true},
        {"udhcpc for another interface", process(5, "/usr/bin/busybox", {"udhcpc", "-i", "eth1"}), false},
        {"another busybox applet", process(5, "/usr/bin/busybox", {"busybox", "httpd", "-i", "eth0"}), false},
        // A look-alike must never be re-run or signalled with the superuser's rights.
        {"dhclient run by an ordinary user", process(5, "/usr/sbin/dhclient", {"dhclient", "eth0"}, 1000), false},
        {"a program merely named dhclient", process(5, "/tmp/dhclient", {"dhclient", "eth0"}), false},
        {"udhcpc outside busybox's place", process(5, "/home/u/busybox", {"udhcpc", "-i", "eth0"}), false},
        // A process that is ending has an empty command line.
        {"dhclient without a command line", process(5, "/sbin/dhclient", {}), false},
        {"udhcpc without a command line", process(5, "/usr/bin/busybox", {}), false},
        {"dhcpcd without a command line", process(5, "/usr/sbin/dhcpcd", {}), false},
    };
    for (const auto& entry : cases) {
        DhcpClientFacts facts;
        facts.interfaceName = "eth0";
        facts.processes = {entry.client};
        // Only the plan's size is checked, since each case has at most one client.
        EXPECT_EQ(PlanLeaseRenewal(facts).size(), entry.asked ? 1u : 0u) << entry.what;
    }
}

// A manager counts only if its process runs, its state says it manages the link, and, for
// networkd, networkctl exists.
TEST(DhcpClientPlanTest, ManagersCountOnlyWhenTheyRunAndManageTheInterface) {
    // uid 101 here, as in the first test, shows that the manager processes are not held to the
    // superuser rule the client processes are.
    const ProcessFact networkd = process(11, "/lib/systemd/systemd-networkd", {"systemd-networkd"}, 101);
    const ProcessFact networkManager = process(10, "/usr/sbin/NetworkManager", {"NetworkManager"});
    struct Case {
        const char* what;
        bool networkctl;
        std::optional<std::string> linkState;
        std::optional<std::string> deviceState;
        std::vector<ProcessFact> processes;
        Strings clients;
    };
    // ADMIN_STATE must begin its line: "X_ADMIN_STATE=configured" is not read as a state, and
    // "unmanaged" leaves networkd out.
    const std::vector<Case> cases = {
        {"networkd configuring", true, "ADMIN_STATE=configuring\n", std::nullopt, {networkd}, {"systemd-networkd"}},
        {"networkd leaves it unmanaged", true, "ADMIN_STATE=unmanaged\n", std::nullopt, {networkd}, {}},
        {"a state file but no networkd in this namespace", true, "ADMIN_STATE=configured\n", std::nullopt, {}, {}},
        {"no networkctl program", false, "ADMIN_STATE=configured\n", std::nullopt, {networkd}, {}},
        {"a state word only inside another line", true, "X_ADMIN_STATE=configured\n", std::nullopt, {networkd}, {}},
        {"NetworkManager disconnected", false, std::nullopt, "30 (disconnected)", {networkManager}, {}},
        {"NetworkManager state without NetworkManager", false, std::nullopt, "100 (connected)", {}, {}},
    };
    for (const auto& entry : cases) {
        DhcpClientFacts facts;
        facts.interfaceName = "eth0";
        facts.networkctlPresent = entry.networkctl;
        facts.networkdLinkState = entry.linkState;
        facts.networkManagerDeviceState = entry.deviceState;
        facts.processes = entry.processes;
        EXPECT_EQ(clientsOf(PlanLeaseRenewal(facts)), entry.clients) << entry.what;
    }
}

// The `s` suffix builds strings that keep their embedded NULs; a plain literal would end at the
// first one.
TEST(DhcpClientPlanTest, ReadsProcessCommandLines) {
    using namespace std::string_literals;
    EXPECT_EQ(SplitCommandLine("dhclient\0-v\0eth0\0"s), (Strings{"dhclient", "-v", "eth0"}));
    // An empty argument between two NULs is kept, while the final NUL ends the last argument
    // without adding one.
    EXPECT_EQ(SplitCommandLine("a\0\0b\0"s), (Strings{"a", "", "b"}));
    EXPECT_EQ(SplitCommandLine(""), Strings{});
}

// Users are given as real, effective and saved uids, shown in that order in failure messages.
TEST(PrivilegeRulesTest, OnlyTheRealSuperuserInstallsOrSetsTheMode) {
    struct Case {
        ProcessUsers users;
        bool installed;
        bool mayInstall;
        PrivilegeRepair repair;
    };
    // Only a real uid of 0 may install; a 0 in the effective or saved uid alone yields
    // AlreadyPrivileged, and with no 0 at all the answer is AskAdministrator whether installed or
    // not.
    const std::vector<Case> cases = {
        {{0, 0, 0}, true, true, PrivilegeRepair::SetInstalledMode},
        {{0, 0, 0}, false, true, PrivilegeRepair::SkipUninstalledCopy},
        // An ordinary user running the set-user-ID tool: privileged, but never authorised.
        {{1000, 0, 0}, true, false, PrivilegeRepair::AlreadyPrivileged},
        {{1000, 1000, 0}, true, false, PrivilegeRepair::AlreadyPrivileged}, // effective user lowered
        {{1000, 1000, 1000}, true, false, PrivilegeRepair::AskAdministrator},
        {{1000, 1000, 1000}, false, false, PrivilegeRepair::AskAdministrator},
    };
    for (const auto& entry : cases) {
        const std::string shown = std::to_string(entry.users.real) + "/" + std::to_string(entry.users.effective) + "/" +
                                  std::to_string(entry.users.saved);
        EXPECT_EQ(InstallationAllowed(entry.users), entry.mayInstall) << shown;
        EXPECT_EQ(ChoosePrivilegeRepair(entry.users, entry.installed), entry.repair) << shown;
    }
}

} // namespace
