// The VLAN check as the controller runs it: what follows a check (the decision table), and
// the controller's own fields changing with the outcome of checks over scripted gateways,
// with the settings read from the real store files.
#include "ControllerFixture.h"
#include "core/AppMainController.h"
#include "core/HeadlessShell.h"
#include "core/Localized.h"
#include "core/logic/AgentConstants.h"
#include "core/logic/VlanCheckFollowUp.h"
#include "store/KepLog.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

// The controller's VLAN thread work, run here on the test's thread.
class AppMainControllerTestAccess {
public:
    static void runVlanCheck(AppMainController& agent) { agent.timerVlanChangeDetection(); }
    static void setTicks(AppMainController& agent, double seconds) {
        agent.m_VeskLoginStatusTick = seconds;
        agent.m_VeskDiscoveryTick = seconds;
    }
    static double statusTick(const AppMainController& agent) { return agent.m_VeskLoginStatusTick; }
    static double discoveryTick(const AppMainController& agent) { return agent.m_VeskDiscoveryTick; }
};

namespace {

// ---- the decision after a check ----

struct FollowUpCase {
    const char* name;
    VlanTickResult result;
    VlanCheckMoment moment;
    VlanCheckFollowUp expected;
};

void PrintTo(const FollowUpCase& c, std::ostream* out) { *out << c.name; }

class VlanFollowUp : public ::testing::TestWithParam<FollowUpCase> {};

TEST_P(VlanFollowUp, Decides) {
    EXPECT_EQ(PlanVlanCheckFollowUp(GetParam().result, GetParam().moment), GetParam().expected);
}

// result: {vpnFound, checked, ipRefreshed, refreshFailed}; moment: {quitting, discoveryRunning,
// timerPending, interval}; follow-up: {disableDetection, pollSooner, warnRefreshFailed, armNextCheck}.
INSTANTIATE_TEST_SUITE_P(
    Table, VlanFollowUp,
    ::testing::Values(
        FollowUpCase{"QuietCheckArmsTheNext", {false, true, false, false}, {false, false, false, 5}, {false, false, false, true}},
        FollowUpCase{"VpnTurnsDetectionOffWithoutTimer", {true, false, false, false}, {false, false, false, 5}, {true, false, false, false}},
        FollowUpCase{"RenewalPollsSooner", {false, true, true, false}, {false, false, false, 9}, {false, true, false, true}},
        FollowUpCase{"FailedRenewalWarns", {false, true, false, true}, {false, false, false, 5}, {false, false, true, true}},
        FollowUpCase{"OneRenewedOneFailedDoesBoth", {false, true, true, true}, {false, false, false, 5}, {false, true, true, true}},
        FollowUpCase{"PausedCheckStillArms", {false, false, false, false}, {false, false, false, 5}, {false, false, false, true}},
        FollowUpCase{"DiscoveryPassReArmsItself", {false, true, true, false}, {false, true, false, 5}, {false, true, false, false}},
        FollowUpCase{"QuittingArmsNothing", {false, true, false, true}, {true, false, false, 5}, {false, false, true, false}},
        FollowUpCase{"PendingTimerIsKept", {false, true, false, false}, {false, false, true, 5}, {false, false, false, false}},
        FollowUpCase{"DetectionOffArmsNothing", {false, true, false, false}, {false, false, false, 0}, {false, false, false, false}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the controller with scripted gateways ----

constexpr const char* kMac = "02:00:00:00:00:0A";
constexpr const char* kGateway = "10.9.0.1";

struct ScriptLog {
    bool vpn = false;
    bool gatewayAnswers = false;
    bool refreshSucceeds = true;
    std::vector<std::string> calls;  // "ping GW T", "arp GW", "refresh MAC"
};

class ScriptedProbes : public VlanProbes {
public:
    explicit ScriptedProbes(ScriptLog& log) : log_(log) {}
    bool vpnConnectionEstablished() override { return log_.vpn; }
    std::vector<KepNetInterface> interfacesToCheck() override {
        KepNetInterface nic;
        nic.m_InterfaceDeviceName = "eth0";
        nic.m_InterfaceMacAddress = kMac;
        nic.m_InterfaceGatewayIP = kGateway;
        nic.m_InterfaceIP = "10.9.0.7";
        nic.m_FlagActive = true;
        return {nic};
    }
    bool pingGateway(const std::string& gateway, int timeoutSeconds) override {
        log_.calls.push_back("ping " + gateway + " " + std::to_string(timeoutSeconds));
        return log_.gatewayAnswers;
    }
    bool arpGateway(const std::string& gateway) override {
        log_.calls.push_back("arp " + gateway);
        return log_.gatewayAnswers;
    }
    bool refreshIP(const std::string& macAddress, std::string& output) override {
        log_.calls.push_back("refresh " + macAddress);
        output = log_.refreshSucceeds ? "Matched device" : "No matched device";
        return log_.refreshSucceeds;
    }

private:
    ScriptLog& log_;
};

class ControllerVlanCheck : public ControllerFixture {
protected:
    // Starts the controller (no worker threads) with the VLAN keys in preference.plist.
    AppMainController& start(const std::string& preferenceEntries) {
        std::ofstream(userFolder() / "preference.plist")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" << preferenceEntries
            << "</dict></plist>\n";
        AppMainController& agent = startController(shell, [this](AppMainController::Options& options) {
            options.vlanProbesFactory = [this] { return std::make_unique<ScriptedProbes>(script); };
        });
        agent.loadServerSettings(false);
        return agent;
    }

    std::vector<std::string> takeCalls() { return std::exchange(script.calls, {}); }

    ScriptLog script;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> shellOut{std::tmpfile(), &std::fclose};
    HeadlessShell shell{"", shellOut.get()};
};

TEST_F(ControllerVlanCheck, ConfiguredSettingsChooseTestTimeoutAndThreshold) {
    // Ping only, one retry, pings wait 3 s: one failed ping, then the renewal.
    AppMainController& agent =
        start("<key>VlanDetectInterval</key><string>7</string><key>RetryDetection</key><string>1</string>"
              "<key>PingArp</key><string>0</string><key>PingMaxTimeout</key><string>3</string>");
    AppMainControllerTestAccess::runVlanCheck(agent);
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"ping 10.9.0.1 3"}));
    AppMainControllerTestAccess::runVlanCheck(agent);
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{std::string("refresh ") + kMac}));

}

TEST_F(ControllerVlanCheck, OutcomesReachTheControllersFields) {
    AppMainController& agent = start("<key>RetryDetection</key><string>0</string>");

    // A renewal: status and discovery poll every 5 s again.
    AppMainControllerTestAccess::setTicks(agent, 45.0);
    AppMainControllerTestAccess::runVlanCheck(agent);
    EXPECT_EQ(AppMainControllerTestAccess::statusTick(agent), VLAN_TICK_AFTER_REFRESH);
    EXPECT_EQ(AppMainControllerTestAccess::discoveryTick(agent), VLAN_TICK_AFTER_REFRESH);
    EXPECT_NE(agent.currAgentState(), KEP_APP_STATE_WARNING);

    // A failed renewal shows the warning; the ticks stay as they are.
    script.refreshSucceeds = false;
    AppMainControllerTestAccess::setTicks(agent, 45.0);
    AppMainControllerTestAccess::runVlanCheck(agent);
    EXPECT_EQ(agent.currAgentState(), KEP_APP_STATE_WARNING);
    EXPECT_EQ(AppMainControllerTestAccess::statusTick(agent), 45.0);

    // A VPN: detection turns off, nothing is tested.
    takeCalls();
    script.vpn = true;
    AppMainControllerTestAccess::runVlanCheck(agent);
    EXPECT_EQ(agent.vlanDetectInterval(), 0);
    EXPECT_TRUE(takeCalls().empty());
}

TEST_F(ControllerVlanCheck, PausedCheckTestsNothingAndKeepsTheCounts) {
    AppMainController& agent = start("<key>RetryDetection</key><string>1</string><key>PingArp</key><string>1</string>");
    AppMainControllerTestAccess::runVlanCheck(agent);  // one failed ARP test
    agent.pauseVlanDetection();
    AppMainControllerTestAccess::runVlanCheck(agent);
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"arp 10.9.0.1"}));
    agent.resumeVlanDetection();
    // The count survived the paused tick: the next check renews.
    AppMainControllerTestAccess::runVlanCheck(agent);
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{std::string("refresh ") + kMac}));
}

}  // namespace
