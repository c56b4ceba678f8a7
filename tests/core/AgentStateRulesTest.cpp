/*
 * Checks the pure rules that turn the server's status word into an agent state and plan what a
 * state change does. The status word is built from named bits, and device states are shifted into
 * bits 8 and up. Each plan comes from PlanStateChange over a StateChangeInput built by Change. The
 * tests read three parts of that plan: the action, the refresh-only flag, and the device-filter
 * fields.
 */
#include "core/logic/AgentConstants.h"
#include "core/logic/AgentStateRules.h"

#include <gtest/gtest.h>

namespace {
// Status words built from the bit layout of the server's answer.
constexpr uint32_t kVpnTable = 1U << 4, kCertified = 1U << 5, kOsMismatch = 1U << 7, kL3 = 1U << 16,
                   kFailOpen = 1U << 17, kFailClose = 1U << 18, kVpnSso = 1U << 19, kRimo = 1U << 20;
// Device(2) is 2 << 8 = 0x200, so the device state never overlaps the low state bits or the flags
// below bit 16.
constexpr uint32_t Device(uint32_t state) { return state << 8; }

TEST(AgentStateRules, StateFromAnswer) {
    // The low bits pick the state: 1→3, 2→5, 3→6 and 0→1, while 4 and 15 give 0. Adding kVpnTable
    // to 1 gives 8. kFailOpen gives 9 even when kFailClose is also set, and kFailClose alone gives
    // 10.
    const std::pair<uint32_t, int> cases[] = {
        {1, 3},  {1 | kVpnTable, 8}, {2, 5}, {3, 6}, {0, 1}, {15, 0}, {4, 0},
        {1 | kFailOpen, 9}, {0 | kFailClose, 10}, {1 | kFailOpen | kFailClose, 9},
    };
    for (const auto& [word, state] : cases) EXPECT_EQ(AppStateFromAnswer(StatusAnswer::fromWord(word)), state) << word;
}

TEST(AgentStateRules, UsingVpnAndDeviceFilter) {
    // State 8 counts as VPN whatever the answer says. From state 1, kVpnSso needs kVpnTable as
    // well.
    EXPECT_TRUE(IsUsingVPN(8, StatusAnswer::fromWord(0)));
    EXPECT_TRUE(IsUsingVPN(1, StatusAnswer::fromWord(kVpnSso | kVpnTable)));
    EXPECT_FALSE(IsUsingVPN(1, StatusAnswer::fromWord(kVpnSso)));
    // Any non-zero device bits, or a first argument of 1, turns the filter on. Word 15 has only
    // low bits set, so its device state is 0.
    EXPECT_TRUE(IsUsingDeviceFilter(0, StatusAnswer::fromWord(Device(2))));
    EXPECT_TRUE(IsUsingDeviceFilter(1, StatusAnswer::fromWord(0)));
    EXPECT_FALSE(IsUsingDeviceFilter(0, StatusAnswer::fromWord(15)));
}

// serverKnown starts true, so a case tests the no-server path only by clearing it afterwards.
StateChangeInput Change(int from, int to, uint32_t word) {
    StateChangeInput in;
    in.currentState = from;
    in.newState = to;
    in.serverKnown = true;
    in.answer = StatusAnswer::fromWord(word);
    return in;
}

TEST(AgentStateRules, LoggedOutActions) {
    struct Case {
        const char* name;
        StateChangeInput input;
        StateAction action;
    };
    StateChangeInput popupOff = Change(0, 1, 0);
    popupOff.autoPopup = false;
    StateChangeInput delayArmed = Change(0, 1, kVpnSso);
    delayArmed.vpnDelayTimerArmed = true;
    StateChangeInput noServer = Change(0, 1, 0);
    noServer.serverKnown = false;
    // Each case moves from 0 (or 8) to 1 and varies one input, so the expected action shows which
    // condition wins for a logged-out target.
    const Case cases[] = {
        {"auto pop-up", Change(0, 1, 0), StateAction::ShowLoginWindow},
        {"pop-up off", popupOff, StateAction::None},
        {"coming from VPN", Change(8, 1, 0), StateAction::None},
        {"rimo", Change(0, 1, kRimo), StateAction::LoginRimoV2Sso},
        {"vpn in table", Change(0, 1, kVpnSso | kVpnTable), StateAction::LoginVpnSso},
        {"vpn ask delay", Change(0, 1, kVpnSso), StateAction::AskVpnSsoDelay},
        {"vpn delay armed", delayArmed, StateAction::VpnDelayPending},
        {"no server", noServer, StateAction::None},
        {"device filter", Change(0, 1, Device(2)), StateAction::PauseVlan},
    };
    for (const auto& c : cases) EXPECT_EQ(PlanStateChange(c.input).action, c.action) << c.name;
}

TEST(AgentStateRules, SameStateOnlyRefreshesUnlessSsoAsks) {
    EXPECT_TRUE(PlanStateChange(Change(1, 1, 0)).refreshOnly);
    EXPECT_TRUE(PlanStateChange(Change(3, 3, 1)).refreshOnly);
    // A Rimo answer cancels the refresh-only shortcut for a same-state change, and a VPN SSO
    // answer with the table bit still plans a VPN SSO login.
    EXPECT_FALSE(PlanStateChange(Change(1, 1, kRimo)).refreshOnly);
    EXPECT_EQ(PlanStateChange(Change(1, 1, kVpnTable | kVpnSso)).action, StateAction::LoginVpnSso);
}

TEST(AgentStateRules, LoggedInActions) {
    EXPECT_EQ(PlanStateChange(Change(0, 3, 1)).action, StateAction::ResumePolling);
    EXPECT_TRUE(PlanStateChange(Change(0, 3, 1)).clearLoginProgressAfter);
    EXPECT_FALSE(PlanStateChange(Change(0, 5, 2)).clearLoginProgressAfter);
    EXPECT_EQ(PlanStateChange(Change(0, 6, 3)).action, StateAction::Restricted);
    EXPECT_EQ(PlanStateChange(Change(0, 3, 1 | kOsMismatch)).action, StateAction::OsMismatchLogout);
    // State 8 with the table bit is busy while discovery runs or while networkChangeDetectState is
    // 2. It resumes polling once that value is 1.
    StateChangeInput busy = Change(0, 8, 1 | kVpnTable);
    busy.discoveryInProgress = true;
    EXPECT_EQ(PlanStateChange(busy).action, StateAction::LoggedInBusy);
    busy.discoveryInProgress = false;
    busy.networkChangeDetectState = 2;
    EXPECT_EQ(PlanStateChange(busy).action, StateAction::LoggedInBusy);
    busy.networkChangeDetectState = 1;
    EXPECT_EQ(PlanStateChange(busy).action, StateAction::ResumePolling);
    EXPECT_EQ(PlanStateChange(Change(3, 254, 1)).action, StateAction::Warning);
    EXPECT_EQ(PlanStateChange(Change(3, 9, 1 | kFailOpen)).action, StateAction::None);
}

TEST(AgentStateRules, DeviceFilterStep) {
    struct Case {
        const char* name;
        StateChangeInput input;
        int device;
        bool macLogin;
        bool clearsProgress;
    };
    StateChangeInput noServer = Change(0, 3, Device(2) | kL3);
    noServer.serverKnown = false;
    // Allow (2) asks for a MAC login only when not yet logged in (target 1) and on L3. Check (5)
    // asks for one when not certified, or when certified on L3. Deny (1) and quarantine never ask.
    // The first four cases clear the login progress and leave the device state at 0.
    const Case cases[] = {
        {"fail-open ignores the filter", Change(0, 9, Device(2) | kFailOpen), 0, false, true},
        {"no server", noServer, 0, false, true},
        {"state 0 without mismatch", Change(1, 0, Device(2)), 0, false, true},
        {"state 1 with mismatch", Change(0, 1, Device(2) | kOsMismatch), 0, false, true},
        {"allow on L3, not logged in", Change(0, 1, Device(2) | kL3), 2, true, false},
        {"allow on L3, logged in", Change(0, 3, 1 | Device(2) | kL3), 2, false, false},
        {"role on L2", Change(0, 1, Device(4)), 4, false, false},
        {"check, not certified", Change(0, 1, Device(5)), 5, true, false},
        {"check, certified on L2", Change(0, 1, Device(5) | kCertified), 5, false, false},
        {"check, certified on L3", Change(0, 1, Device(5) | kCertified | kL3), 5, true, false},
        {"check while quarantined", Change(0, 5, 2 | Device(5)), 5, false, false},
        {"deny", Change(0, 1, Device(1)), 1, false, false},
    };
    for (const auto& c : cases) {
        const StateChangePlan plan = PlanStateChange(c.input);
        EXPECT_EQ(plan.deviceState, c.device) << c.name;
        EXPECT_EQ(plan.requestMacLogin, c.macLogin) << c.name;
        EXPECT_EQ(plan.clearLoginProgress, c.clearsProgress) << c.name;
    }
}
}  // namespace
