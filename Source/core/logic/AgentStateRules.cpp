/*
 * Turns a server's status word into decisions without side effects. fromWord decodes the bits into
 * a StatusAnswer, and AppStateFromAnswer maps that answer to an agent state. PlanStateChange then
 * builds a StateChangePlan from the new state, the current state and the answer. The device-filter
 * part is always computed first; a repeat of the same state may then stop the plan as a refresh,
 * and only after that is the follow-up action chosen.
 */
#include "core/logic/AgentStateRules.h"

#include "core/logic/AgentConstants.h"
#include "vesk/VeskStatusWord.h"

StatusAnswer StatusAnswer::fromWord(uint32_t bits) {
    const VeskStatusWord word(bits);
    StatusAnswer answer;
    answer.veskState = word.getVeskState();
    answer.deviceState = word.getDeviceState();
    answer.inVpnTable = word.isInVpnSsoTable();
    answer.certified = word.isCertified();
    answer.osMismatch = word.isMacOsMismatch();
    answer.layer3 = word.isL3();
    answer.failOpen = word.isFailOpen();
    answer.failClose = word.isFailClose();
    answer.vpnSsoRequired = word.isVPNSsoRequired();
    answer.rimoV2SsoRequired = word.isRimoV2SsoRequired();
    answer.rekey = word.isRekey();
    answer.dynamicUrls = word.isDynamicURLSupported();
    answer.rediscovery = word.isRediscovery();
    answer.fastOpswat = word.isFastOpswatSupported();
    return answer;
}

int AppStateFromAnswer(const StatusAnswer& answer) {
    // Fail-open is checked before fail-close, so an answer with both flags set gives fail-open,
    // and either flag overrides the login status.
    if (answer.failOpen) return KEP_APP_STATE_FAIL_OPEN;
    if (answer.failClose) return KEP_APP_STATE_FAIL_CLOSE;
    switch (answer.veskState) {
    case 1: return answer.inVpnTable ? KEP_APP_STATE_VPN_LOGGED_IN : KEP_APP_STATE_LOGGED_IN;
    case 2: return KEP_APP_STATE_QUARANTINED;
    case 3: return KEP_APP_STATE_RESTRICTED;
    case 0: return KEP_APP_STATE_LOGGED_OUT;
    default: return KEP_APP_STATE_UNKNOWN;
    }
}

bool IsUsingVPN(int agentState, const StatusAnswer& answer) {
    return agentState == KEP_APP_STATE_VPN_LOGGED_IN || (answer.vpnSsoRequired && answer.inVpnTable);
}

bool IsUsingDeviceFilter(int agentDeviceState, const StatusAnswer& answer) {
    return agentDeviceState != KEP_DEVICE_STATE_UNKNOWN || answer.deviceState != KEP_DEVICE_STATE_UNKNOWN;
}

namespace {
void PlanDeviceFilter(const StateChangeInput& in, StateChangePlan& plan) {
    const int s = in.newState;
    const int mismatch = in.answer.osMismatch ? 1 : 0;
    // Fail-open, fail-close and an unknown server are among the cases where no device filter
    // applies: the device state becomes unknown, login progress is cleared and no MAC login is
    // requested.
    if (s == KEP_APP_STATE_FAIL_OPEN || s == KEP_APP_STATE_FAIL_CLOSE || !in.serverKnown || mismatch == s) {
        plan.deviceState = KEP_DEVICE_STATE_UNKNOWN;
        plan.clearLoginProgress = true;
        return;
    }
    plan.deviceState = in.answer.deviceState;
    // A MAC login is due on a layer-3 server whose answer does not report login status 1.
    const bool routedAndNotLoggedIn = in.answer.layer3 && in.answer.veskState != 1;
    if (plan.deviceState == KEP_DEVICE_STATE_ALLOW || plan.deviceState == KEP_DEVICE_STATE_ROLE) {
        plan.requestMacLogin = routedAndNotLoggedIn;
    } else if (plan.deviceState == KEP_DEVICE_STATE_CHECK) {
        plan.ensureLoginController = true;
        // A quarantined agent requests nothing here, an uncertified device always requests, and a
        // certified one follows the layer-3 rule above. Any other device state is only copied.
        if (s != KEP_APP_STATE_QUARANTINED) plan.requestMacLogin = in.answer.certified ? routedAndNotLoggedIn : true;
    }
}

StateAction LoggedOutAction(const StateChangeInput& in, StateChangePlan& plan) {
    // Under a device filter the VLAN is paused instead of taking any login path, and loggedOutPath
    // stays false.
    if (plan.deviceState != KEP_DEVICE_STATE_UNKNOWN) return StateAction::PauseVlan;
    plan.loggedOutPath = true;
    if (!in.serverKnown) return StateAction::None;
    if (in.answer.rimoV2SsoRequired) return StateAction::LoginRimoV2Sso;
    // RimoV2 SSO above takes precedence. For VPN SSO, a client in the VPN table logs in at once;
    // otherwise the delay is asked for, unless a delay timer is already armed.
    if (in.answer.vpnSsoRequired) {
        if (in.answer.inVpnTable) return StateAction::LoginVpnSso;
        return in.vpnDelayTimerArmed ? StateAction::VpnDelayPending : StateAction::AskVpnSsoDelay;
    }
    if (in.autoPopup && in.currentState != KEP_APP_STATE_VPN_LOGGED_IN) return StateAction::ShowLoginWindow;
    return StateAction::None;
}

StateAction LoggedInAction(const StateChangeInput& in, StateChangePlan& plan) {
    if (in.answer.osMismatch) return StateAction::OsMismatchLogout;
    if (in.newState == KEP_APP_STATE_RESTRICTED) return StateAction::Restricted;
    plan.clearLoginProgressAfter =
        in.newState == KEP_APP_STATE_LOGGED_IN || in.newState == KEP_APP_STATE_VPN_LOGGED_IN;
    // Polling resumes only when no discovery runs, no login step is in progress and network-change
    // detection is at state 1 or below; otherwise the busy action applies.
    if (!in.discoveryInProgress && in.loginProgressState == 0 && in.networkChangeDetectState <= 1)
        return StateAction::ResumePolling;
    return StateAction::LoggedInBusy;
}
}  // namespace

StateChangePlan PlanStateChange(const StateChangeInput& in) {
    StateChangePlan plan;
    PlanDeviceFilter(in, plan);

    // A repeat of the current state is only an icon refresh, unless the client is in the VPN table
    // or RimoV2 SSO is required; those cases go on to choose the action again. The device-filter
    // plan is kept either way.
    if (in.newState == in.currentState && !in.answer.inVpnTable && !in.answer.rimoV2SsoRequired) {
        plan.refreshOnly = true;
        return plan;
    }
    // Quarantined, restricted and VPN logged-in share the logged-in rules. Any state not listed,
    // fail-open and fail-close included, gets no action.
    switch (in.newState) {
    case KEP_APP_STATE_LOGGED_OUT: plan.action = LoggedOutAction(in, plan); break;
    case KEP_APP_STATE_LOGGED_IN:
    case KEP_APP_STATE_QUARANTINED:
    case KEP_APP_STATE_RESTRICTED:
    case KEP_APP_STATE_VPN_LOGGED_IN: plan.action = LoggedInAction(in, plan); break;
    case KEP_APP_STATE_WARNING: plan.action = StateAction::Warning; break;
    default: plan.action = StateAction::None; break;
    }
    return plan;
}
