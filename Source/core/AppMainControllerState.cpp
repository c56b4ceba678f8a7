// The agent state and its presentation: state changes with the actions they start, the
// status item, single sign-on, warnings, blinking, the download animation and the
// certificate reminders. Everything here runs on the main thread unless it says so.
#include "core/AppMainController.h"

#include "core/KepMsgBox.h"
#include "core/Localized.h"
#include "core/logic/AgentConstants.h"
#include "store/KepLog.h"
#include "vesk/KepVeskConnection.h"
#include "vesk/VeskConstants.h"

#include <QDateTime>
#include <QTimer>

namespace {
// Renders a flag as YES or NO for the log lines in setCurrAgentState.
const char* YesNo(bool value) { return value ? "YES" : "NO"; }
}  // namespace

// Decoded from the last stored status word on every call, so each caller sees the latest VESK
// answer.
StatusAnswer AppMainController::lastAnswer() const { return StatusAnswer::fromWord(m_LastStatusWord); }

int AppMainController::getAppStateFromVesk() const {
    // Only the UDP ping protocol gives a state from the answer. Any other protocol reports
    // unknown.
    const int state = m_PingProtocol == KEP_PING_TYPE_UDP ? AppStateFromAnswer(lastAnswer()) : KEP_APP_STATE_UNKNOWN;
    KEP_DEBUG("(MAIN) - <getAppStateFromVesk> Current state from VESK response: %d", state);
    return state;
}

bool AppMainController::isUsingVPN() const {
    const StatusAnswer answer = lastAnswer();
    // The decision is IsUsingVPN's, made from the current agent state and the last answer. This
    // method adds only the log line.
    const bool result = IsUsingVPN(m_CurrAgentState, answer);
    KEP_DEBUG("    (VESK) => <isUsingVPN> Using the VPN(result=%d): Is required?(=%d), Is in VPN table?(=%d), GARD "
              "name=%s.",
              result, answer.vpnSsoRequired, answer.inVpnTable, m_GardDomainName().c_str());
    return result;
}

bool AppMainController::isUsingDeviceFilter() const {
    const StatusAnswer answer = lastAnswer();
    // Same pattern as isUsingVPN, using the current device state instead of the agent state.
    const bool result = IsUsingDeviceFilter(m_CurrAgentDeviceState, answer);
    KEP_DEBUG("    (VESK) => <isUsingDeviceFilter> Using the Device Filter(result=%d): Device Filter State=%d, GARD "
              "name=%s.",
              result, answer.deviceState, m_GardDomainName().c_str());
    return result;
}

void AppMainController::changeStatusIconInThread(int state, bool wait) {
    // Once the agent is ending the main thread stops serving requests: nobody waits then.
    PerformOnMainThread(
        this,
        [this, state] {
            KEP_DEBUG("    (VESK) => <changeStatusIconInThread> Changed the status icon - %d.", state);
            setCurrAgentState(state);
        },
        wait && !m_isAgentQuitting);
}

// Collects the current flags into StateChangeInput, lets PlanStateChange decide, then applies the
// plan. The device state and the login-progress and controller steps apply on every path. A
// refreshOnly plan skips the action and keeps the old state. The status item is refreshed at the
// end, except on the early returns below.
void AppMainController::setCurrAgentState(int state) {
    const int previous = m_CurrAgentState;
    StateChangeInput input;
    input.newState = state;
    input.currentState = previous;
    input.serverKnown = !m_GardDomainName().empty();
    input.answer = lastAnswer();
    input.autoPopup = m_FlagEnableAutoPopup;
    input.vpnDelayTimerArmed = m_FlagVPNDelayTimerFired;
    input.discoveryInProgress = m_DiscoveryInProgress;
    input.loginProgressState = m_LoginProgressState;
    input.networkChangeDetectState = m_NetworkChangeDetectState;
    const StateChangePlan plan = PlanStateChange(input);

    m_CurrAgentDeviceState = plan.deviceState;
    if (plan.clearLoginProgress) m_LoginProgressState = 0;
    if (plan.ensureLoginController) ensureLoginController();
    // The MAC address request is queued, so it runs after this state change has finished.
    if (plan.requestMacLogin)
        QMetaObject::invokeMethod(this, [this] { sendMacAddrToGARDForMacFilterOrForPostureAssessment(); },
                                  Qt::QueuedConnection);
    KEP_DEBUG("(MAIN) - <setCurrAgentState> Finish fail over, OS mismatch, and device filter check! device state = %d",
              plan.deviceState);

    if (!plan.refreshOnly) {
        if (plan.loggedOutPath) KEP_DEBUG("(MAIN) - <setCurrAgentState> Change the status to logged out!");
        // This check only chooses a log line; the action comes from plan.action.
        const bool loggedIn = state == KEP_APP_STATE_LOGGED_IN || state == KEP_APP_STATE_QUARANTINED ||
                              state == KEP_APP_STATE_RESTRICTED || state == KEP_APP_STATE_VPN_LOGGED_IN;
        if (loggedIn)
            KEP_DEBUG("(MAIN) - <setCurrAgentState> Change the status to logged in! agent state = %d", state);

        switch (plan.action) {
        case StateAction::PauseVlan: pauseVlanDetection(); break;
        case StateAction::ShowLoginWindow:
            KEP_DEBUG("    (VLAN) => <setCurrAgentState> Before [self showLogInWindow:self] - m_FlagEnableAutoPopup %s, "
                      "m_CurrentAgentState - %d",
                      "enabled", previous);
            showLogInWindow();
            break;
        case StateAction::LoginRimoV2Sso:
            QMetaObject::invokeMethod(this, [this] { loginUsingRimoV2Sso(); }, Qt::QueuedConnection);
            break;
        case StateAction::LoginVpnSso:
            QMetaObject::invokeMethod(this, [this] { loginUsingVPNSso(); }, Qt::QueuedConnection);
            break;
        case StateAction::AskVpnSsoDelay:
            // If the delay cannot be fetched, the method returns before storing the new state and
            // before refreshing the icon, so the previous state stays in force.
            if (!askVpnSsoDelay()) return;
            break;
        case StateAction::OsMismatchLogout:
            KEP_DEBUG("(MAIN) - <setCurrAgentState> !!! OS mismatch is detected. Logging out current user !!!");
            // The new state is set only for the duration of showLogOutWindow. The agent then goes
            // back to unknown, VESK data is cleared, and the return skips the icon refresh.
            m_CurrAgentState = state;
            showLogOutWindow();
            m_CurrAgentState = KEP_APP_STATE_UNKNOWN;
            resetVeskData();
            return;
        case StateAction::ResumePolling:
        case StateAction::LoggedInBusy:
            KEP_DEBUG("(MAIN) - <setCurrAgentState> Agent State=%d In Discovery=%s Login Progress=%d Network "
                      "Changed=%d Wake Discovery=%d Abort Discovery=%s",
                      state, YesNo(m_DiscoveryInProgress), m_LoginProgressState.load(),
                      m_NetworkChangeDetectState.load(), m_DiscoveryResetCount.load(), YesNo(m_DiscoveryAbortFlag));
            // LoggedInBusy shares the log line but leaves VESK and VLAN polling paused.
            if (plan.action == StateAction::ResumePolling) {
                KEP_DEBUG("    (VESK) => <setCurrAgentState>  Resuming Vesk and Vlan Detect Timer");
                resumeVeskStatusPing();
                resumeVlanDetection();
            }
            if (plan.clearLoginProgressAfter) m_LoginProgressState = 0;
            break;
        case StateAction::Warning:
            // The warning flag lets setMenuItemIconFromCurrentAgentState compose a status item
            // even when the state has no presentation row.
            m_FlagEnableWarningNotification = true;
            KEP_DEBUG("(MAIN) - <setCurrAgentState> Change the status to warning!");
            break;
        case StateAction::None:
            if (state != KEP_APP_STATE_LOGGED_OUT) KEP_DEBUG("(MAIN) - <setCurrAgentState> Unknown state!");
            break;
        case StateAction::VpnDelayPending:
        case StateAction::Restricted: break;
        }
        m_CurrAgentState = state;
    }
    KEP_DEBUG("(MAIN) - <setCurrAgentState> Begin to set the status icon! agent state = %d", m_CurrAgentState.load());
    setMenuItemIconFromCurrentAgentState();
}

bool AppMainController::askVpnSsoDelay() {
    const std::string server = m_GardDomainName();
    // Without a session ID, an empty string is sent.
    const std::string sessionID = m_PSessionID().value_or(std::string());
    KepVeskConnection query("Query", sessionID);
    if (!makeUDPConnectionFromVesk(query, server, getCurrentUsingPort(KEP_PING_TYPE_UDP))) {
        KEP_DEBUG("(MAIN) - <setCurrAgentState> [VESK VPN SSO Delay] Can not make a connection with GARD for getting "
                  "the VPN SSO delay time!");
        return false;
    }
    if (!query.sendRequestForOperation(VESK_OP_SEND_VPN_SSO_DELAY, std::string(KEP_AGENT_VERSION),
                                       m_ClientMacOSVersionString, sessionID)) {
        KEP_DEBUG("<setCurrAgentState> Can NOT receive the response for the operation 'ASK FOR VPN SSO DELAY TIME'");
        // A failed request clears the GARD domain name, so the next state change sees the server
        // as unknown.
        setGardDomainName("");
        return false;
    }
    const int delay = static_cast<int>(query.vpnDelayLoginTime());
    KEP_DEBUG("<setCurrAgentState> Wait for %d seconds(VPN SSO DELAY TIME) to perform the VPN login.", delay);
    // Once the delay has passed, timerVPNDelayLogin runs on the main thread. A delay of 0 fires on
    // the next pass of the event loop.
    QTimer::singleShot(std::chrono::seconds(delay), this, [this] { timerVPNDelayLogin(); });
    // Stays true until timerVPNDelayLogin runs and is passed to PlanStateChange as
    // vpnDelayTimerArmed.
    m_FlagVPNDelayTimerFired = true;
    return true;
}

void AppMainController::timerVPNDelayLogin() {
    // The login window opens only with auto popup on and no VPN login yet. The flag is cleared
    // either way.
    if (m_FlagEnableAutoPopup && m_CurrAgentState != KEP_APP_STATE_VPN_LOGGED_IN) {
        KEP_DEBUG("    (VLAN) => <timerVPNDelayLogin> Before [self showLogInWindow:self]");
        showLogInWindow();
    }
    m_FlagVPNDelayTimerFired = false;
}

void AppMainController::setMenuItemIconFromCurrentAgentState() {
    const int state = m_CurrAgentState;
    const int device = m_CurrAgentDeviceState;
    // A device state from DENY to CHECK inclusive lets the device decide the row. Only outside
    // that range are the unknown and logged-out states logged as errors.
    const bool deviceDecides = device >= KEP_DEVICE_STATE_DENY && device <= KEP_DEVICE_STATE_CHECK;
    const auto row = PresentationRowFor(state, device);
    if (!deviceDecides && state == KEP_APP_STATE_UNKNOWN)
        KEP_ERROR("(MAIN) - <setMenuItemIconFromCurrentAgentState> Before showLogInWindow "
                  "m_CurrAgentState(KEP_APP_STATE_UNKNOWN): %d",
                  state);
    if (!deviceDecides && state == KEP_APP_STATE_LOGGED_OUT)
        KEP_ERROR("(MAIN) - <setMenuItemIconFromCurrentAgentState> Before showLogInWindow "
                  "m_CurrAgentState(KEP_APP_STATE_LOGGED_OUT): %d",
                  state);
    // With no row and no warning, the shown status item stays unchanged.
    if (!row && !m_FlagEnableWarningNotification) {
        KEP_ERROR("(MAIN) - <setMenuItemIconFromCurrentAgentState> ????? Can not find the corresponding state for "
                  "updating the agnet's status: %d",
                  state);
        return;
    }
    KEP_DEBUG("(MAIN) - <setMenuItemIconFromCurrentAgentState> Prepare to set the status icon.");
    PresentationInput input;
    input.row = row;
    input.warningShowing = m_FlagEnableWarningNotification;
    input.problemDetailId = m_ProblemDetailStringID;
    // VPN and device filter are asked only when no warning is showing, since a warning takes the
    // item.
    input.usingVpnOrDeviceFilter = !m_FlagEnableWarningNotification && (isUsingVPN() || isUsingDeviceFilter());
    input.previous = m_ShownStatusItem;
    const auto view = ComposeStatusItem(input, [](std::string_view id) { return Localized(id); });
    // ComposeStatusItem may decline to produce an item, which leaves the previous one shown.
    if (!view) return;
    // Stored as the previous item for the next composition and as the base for the download
    // animation.
    m_ShownStatusItem = *view;
    m_Shell.showStatusItem(*view);
    KEP_DEBUG("(MAIN) - <setMenuItemIconFromCurrentAgentState> Set Menu Icon Image. agent's status: %d device state: "
              "%d , '%s'",
              state, device, view->tooltip.c_str());
}

// ------------------------------------------------------------------------------ login and logout

void AppMainController::showLogInWindow() {
    // Remediation is stopped before the update check, so it stops even when the login window is
    // not opened.
    if (m_ViewLoginController) m_ViewLoginController->stopRemediation();
    if (isAgentUpdating()) return;
    KEP_DEBUG("(MAIN) - <showLogInWindow> Pausing Vesk and Vlan Detect Timer");
    pauseVeskStatusPing();
    pauseVlanDetection();
    KEP_DEBUG("(MAIN) - <showLogInWindow> Perform Logging In!");
    if (m_ViewLoginController) m_ViewLoginController->setLogTabViewActive();
    if (!showAgentWithLoginController()) return;
    // Tab index 2 holds the assessment report, which is sent before a new login begins.
    if (m_ViewLoginController->currentSelectedTabViewIndex() == 2) {
        KEP_DEBUG("(MAIN) - <showLogInWindow> The assessment report was shown. Now send a report first before we "
                  "restart a login process!");
        m_ViewLoginController->sendHttpReportToGARD();
    }
    // Checked again because sending the report happens between the first check and showing the
    // agent.
    if (isAgentUpdating()) return;
    m_ViewLoginController->clickButtonCloseRequirementDescriptionDrawer();
    KEP_DEBUG("(MAIN) - <showLogInWindow> Before showAgent");
    showAgent();
    m_ViewLoginController->focusUserNameField();
    // networkChangeDetected reads both flags when it forgives a network lapse.
    m_LoginWindowIsVisible = true;
    m_FlagLoginRemediateVisible = true;
}

void AppMainController::showLogOutWindow() {
    KEP_DEBUG("(MAIN) - <showLogOutWindow> Pausing Vesk and Vlan Detect Timer");
    pauseVeskStatusPing();
    pauseVlanDetection();
    KEP_DEBUG("(MAIN) - <showLogOutWindow> Perform Logging Out!");
    ensureLoginController();
    // With m_bQuillonConnection set, polling is paused and the controller exists, but logging out
    // is not clicked.
    if (m_bQuillonConnection) return;
    if (m_ViewLoginController) m_ViewLoginController->clickButtonLogOut();
}

namespace {
// The three single-sign-on paths share their steps; only the lines and identity differ.
struct SsoPath {
    // The first log line names the path; pausing is the log line written before polling is paused.
    const char* line;
    const char* pausing;
};
}  // namespace

// Polling is paused first, even when the login is then skipped. The login is skipped while the
// agent updates, while discovery runs, while a login is in progress, or when there is no login
// controller. Otherwise the credentials with the given index go out in an HTTP login request.
static void RunSsoLogin(AppMainController& controller, const SsoPath& path, int credentials, bool discoveryRunning) {
    KEP_DEBUG("%s", path.line);
    KEP_DEBUG("%s", path.pausing);
    controller.pauseVeskStatusPing();
    controller.pauseVlanDetection();
    ViewLoginControllerInterface* login = controller.loginController();
    if (controller.isAgentUpdating() || discoveryRunning || controller.loginProgressState() != 0 || !login) return;
    const SsoCredentials& identity = controller.ssoCredentials(credentials);
    login->sendHttpLoginRequestWithUserID(identity.user, identity.password, identity.provider);
}

void AppMainController::loginUsingRimoV2Sso() {
    RunSsoLogin(*this,
                {"<loginUsingRIMOv2Sso> RIMO V2 SSO is enabled. Now perform the Rimo V2 SSO login.",
                 "(MAIN) - <loginUsingRimoV2Sso> Pausing Vesk and Vlan Detect Timer"},
                0, m_DiscoveryInProgress);
}

void AppMainController::loginUsingVPNSso() {
    RunSsoLogin(*this,
                {"<loginUsingVPNSso> VPN SSO is enabled and the user is in the VPN table already. Now perform the VPN "
                 "SSO login.",
                 "(MAIN) - <loginUsingVPNSso> Pausing Vesk and Vlan Detect Timer"},
                1, m_DiscoveryInProgress);
}

void AppMainController::sendMacAddrToGARDForMacFilterOrForPostureAssessment() {
    // The MAC address request uses the third credentials set, index 2, on the same path as the two
    // SSO logins.
    RunSsoLogin(*this,
                {"(MAIN) - <sendMacAddrToGARDForMacFilterOrForPostureAssessment> ----- SEND MAC ADDRESS VIA HTTP FOR L3 "
                 "DEPLOYMENT ----",
                 "(MAIN) - <sendMacAddrToGARDForMacFilterOrForPostureAssessment> Pausing Vesk and Vlan Detect Timer"},
                2, m_DiscoveryInProgress);
}

// ------------------------------------------------------------------------------ warnings and animations

void AppMainController::startWarningIconNotificationFor(const std::string& stringID, const std::string& detailStringID,
                                                        int seconds) {
    // The warning identifiers are stored before the state changes, so the status item built from
    // them shows this warning. The caller waits unless the agent is quitting.
    PerformOnMainThread(
        this,
        [this, stringID, detailStringID] {
            m_ProblemStringID = stringID;
            m_ProblemDetailStringID = detailStringID;
            KEP_DEBUG("    (VESK) => <changeStatusIconInThread> Changed the status icon - %d.", KEP_APP_STATE_WARNING);
            setCurrAgentState(KEP_APP_STATE_WARNING);
        },
        !m_isAgentQuitting);
    // With seconds below 1, no timer is armed and the warning stays until something else clears
    // it.
    if (seconds >= 1) armWarningTimer(seconds);
}

void AppMainController::armWarningTimer(int seconds) {
    // On the calling thread's event loop, like the warning itself.
    QTimer::singleShot(std::chrono::seconds(seconds), [this] { stopWarningIconNotification(); });
}

void AppMainController::stopWarningIconNotification() {
    m_FlagEnableWarningNotification = false;
    int expected = KEP_APP_STATE_WARNING;
    // The state goes back to unknown only if it is still the warning. A state set while the
    // warning showed is kept.
    m_CurrAgentState.compare_exchange_strong(expected, KEP_APP_STATE_UNKNOWN);
    // The status item is rebuilt on the main thread without the warning flag.
    PerformOnMainThread(this, [this] { setMenuItemIconFromCurrentAgentState(); }, !m_isAgentQuitting);
}

void AppMainController::showClickStatusIconWhenLoseFocusInThread() {
    // 0 means no blinking. The values 1 and 2 alternate between two icons on each call, and any
    // value other than 0 or 1 shows the second icon.
    const int step = m_StateAnimatedIcon;
    if (step == 0) return;
    if (step == 1) {
        m_Shell.showStatusIcon(KEP_ICON_BLINK_A);
        m_StateAnimatedIcon = 2;
    } else {
        m_Shell.showStatusIcon(KEP_ICON_BLINK_B);
        m_StateAnimatedIcon = 1;
    }
}

void AppMainController::timerShowDownloading() {
    // The index cycles through 0, 1 and 2. For example, index 2 goes to 0 and the icon becomes
    // KEP_ICON_DOWNLOAD_FIRST.
    m_IdxDownloadIcon = m_IdxDownloadIcon >= 2 ? 0 : m_IdxDownloadIcon + 1;
    StatusItemView view = m_ShownStatusItem;
    view.icon = KEP_ICON_DOWNLOAD_FIRST + m_IdxDownloadIcon;
    view.tooltip = DownloadTooltip([](std::string_view id) { return Localized(id); });
    // The menu entry stays disabled while the download animation runs.
    view.entryEnabled = false;
    m_ShownStatusItem = view;
    m_Shell.showStatusItem(view);
}

// ------------------------------------------------------------------------------ certificate errors

void AppMainController::addHostWithCertError(const std::string& url) {
    // The host is parsed from the URL by m_CertErrors and returned here only for the log line.
    const std::string host = m_CertErrors.addHostWithCertError(url);
    KEP_DEBUG("(MAIN) - <addHostWithCertError> Adding host to cert error list = %s", host.c_str());
}

bool AppMainController::IsGardInHostsWithCertErrorList(const std::string& url) const {
    return m_CertErrors.IsGardInHostsWithCertErrorList(url);
}

void AppMainController::setTimeFirstCertErrorPopup(double secondsSinceEpoch) {
    m_CertErrors.setTimeFirstCertErrorPopup(secondsSinceEpoch);
    KEP_DEBUG("(MAIN) - <setTimeFirstCertErrorPopup> Encountered Certificate Error. Notifying the user");
}

bool AppMainController::showCertErrorAgainIfNeeded() {
    // Milliseconds are turned into seconds, the unit setTimeFirstCertErrorPopup takes. For
    // example, 1500 ms becomes 1.5.
    const double now = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    if (!m_CertErrors.showCertErrorAgainIfNeeded(now)) return false;
    showCertificateSheet(std::string(KEP_TAG_MANUAL_CLOSE_AND_HIDE));
    return true;
}

void AppMainController::showCertificateSheet(const std::string& closeTag) {
    KepMsgBox::showSheetWithSubject(Localized("error.networkCertificate"), Localized("error.networkCertificateInfo"),
                                    closeTag);
}
