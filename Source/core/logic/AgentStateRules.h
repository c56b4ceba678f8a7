#pragma once
// What a status answer means for the agent: the agent state it gives, whether VPN single
// sign-on or the device filter is in use, and the plan of a state change (which action
// follows, which device state results). Pure; the controller carries the plan out.
#include <cstdint>

// The facts of a server's status word (the layout the Vesk answer and the HTTPS reply share).
struct StatusAnswer {
    int veskState = 15;  // 15: no answer
    int deviceState = 0;
    bool inVpnTable = false;
    bool certified = false;
    bool osMismatch = false;
    bool layer3 = false;
    bool failOpen = false;
    bool failClose = false;
    bool vpnSsoRequired = false;
    bool rimoV2SsoRequired = false;
    bool rekey = false;
    bool dynamicUrls = false;
    bool rediscovery = false;
    bool fastOpswat = false;

    static StatusAnswer fromWord(uint32_t word);
};

// In this order: fail-open 9; fail-close 10; login status 1 → 8 in the VPN table, else 3;
// 2 → 5; 3 → 6; 0 → 1; anything else → 0.
int AppStateFromAnswer(const StatusAnswer& answer);

bool IsUsingVPN(int agentState, const StatusAnswer& answer);
bool IsUsingDeviceFilter(int agentDeviceState, const StatusAnswer& answer);

// What follows a state change besides storing the state.
enum class StateAction {
    None,              // store only (0, 9, 10, other values)
    PauseVlan,         // logged out under a device filter
    ShowLoginWindow,   // logged out, auto pop-up
    LoginRimoV2Sso,
    LoginVpnSso,
    AskVpnSsoDelay,    // may end the change without storing (the query failed)
    VpnDelayPending,   // a delay timer is armed: nothing more
    OsMismatchLogout,  // store, log out, state 0, reset the answer; no icon refresh
    ResumePolling,     // logged in, nothing running
    LoggedInBusy,      // logged in while discovery, a login or a network change runs
    Restricted,        // 6: nothing more
    Warning,
};

struct StateChangeInput {
    int newState = 0;
    int currentState = 0;
    bool serverKnown = false;
    StatusAnswer answer;          // the last answer (no answer: the default)
    bool autoPopup = true;
    bool vpnDelayTimerArmed = false;
    bool discoveryInProgress = false;
    int loginProgressState = 0;
    int networkChangeDetectState = 0;
};

struct StateChangePlan {
    int deviceState = 0;
    bool clearLoginProgress = false;   // step 1: no device filter applies
    bool requestMacLogin = false;      // device-filter MAC login
    bool ensureLoginController = false;
    bool refreshOnly = false;          // same state again: only the icon is refreshed
    StateAction action = StateAction::None;
    bool loggedOutPath = false;        // the "logged out" line applies (no device filter)
    bool clearLoginProgressAfter = false; // logged in (3 or 8)
};

StateChangePlan PlanStateChange(const StateChangeInput& input);
