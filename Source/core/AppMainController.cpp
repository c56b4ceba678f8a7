/*
 * Implements the agent core's start-up, settings lookups, server state, polling pauses, ending and
 * sleep handling. Calls must run in the order constructor, init, then awakeFromNib: init loads the
 * settings stores, applies machine-only values, opens the log and starts the workers, and
 * awakeFromNib shows the loaded preferences. m_SettingsLock guards the stores, and m_ServerLock
 * guards the server name and session; pause flags are atomics usable from any thread. Ending runs
 * partly in quitAgent and partly in a queued call that logs out, clears the server, stops the
 * threads and emits agentFinished.
 */
#include "core/AppMainController.h"

#include "core/KepMsgBox.h"
#include "core/Localized.h"
#include "core/SleepWatcher.h"
#include "core/logic/AgentConstants.h"
#include "core/logic/NetworkChangeRules.h"
#include "http/HttpTrust.h"
#include "store/KepLog.h"
#include "store/SessionDataManager.h"
#include "sys/NetworkChangeWatcher.h"
#include "sys/OsIdentity.h"
#include "sys/TextUtils.h"
#include "vesk/KepVeskConnection.h"
#include "vesk/PacketCiphers.h"
#include "vesk/VeskConstants.h"
#include "http/KepHttpConnection.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <cstdlib>

namespace {
const char* YesNo(bool value) { return value ? "YES" : "NO"; }

// Settings that belong to the machine, not to the user: only the machine-wide stores
// (the administrator's setting.xml, then the installed setting.plist) may set them.
constexpr std::string_view KEY_LOG_ENCRYPT_KEY = "LogEncryptKey";
constexpr std::string_view KEY_TRUST_ANCHORS = "ServerTrustAnchorsFile";
constexpr std::string_view KEY_RIMO_SSO_PASSWORD = "RimoV2SsoPassword";
constexpr std::string_view KEY_VPN_SSO_PASSWORD = "VpnSsoPassword";
constexpr std::string_view KEY_DEVICE_SSO_PASSWORD = "DeviceFilterSsoPassword";
}  // namespace

// Fills the three identities by path index (0, 1, 2). applyMachineSettings later replaces only
// their passwords, and only when a value is set.
AppMainController::AppMainController(Paths paths, AgentShell& shell, Options options)
    : m_Paths(std::move(paths)), m_Shell(shell), m_Options(std::move(options)) {
    m_SsoCredentials[0] = {"[rimov2-user]", "tulipv2-orb", "RIMOv2 Service"};
    m_SsoCredentials[1] = {"[remote-user]", "lunar-quilt", "Orvane VPN"};
    m_SsoCredentials[2] = {"[device-filter]", "grove-knelt", "Device Filter"};
}

AppMainController::~AppMainController() {
    m_isAgentQuitting = true;
    // stopThreads resets the four thread pointers only when every thread ended within 15 s;
    // otherwise this object still owns them.
    if (!stopThreads(15000)) {
        // A worker still blocked in an exchange is left to the end of the process rather
        // than destroyed while it runs.
        for (auto* thread : {&m_VeskLoginStatusThread, &m_VeskDiscoveryThread, &m_VlanChangeDetectThread,
                             &m_NetworkChangeDetectThread})
            if (*thread && !(*thread)->isFinished()) (void)thread->release();
    }
    KepMsgBox::unbind();
    m_NetworkSnapshot.clear();
    m_PrimaryNetwork = {};
}

// path must be 0, 1 or 2, because the array is indexed without a check.
const SsoCredentials& AppMainController::ssoCredentials(int path) const { return m_SsoCredentials[path]; }

// ------------------------------------------------------------------------------ start-up

void AppMainController::init() {
    m_ClientMacOSVersionString = GetMacOSVersionString();
    m_ClientMacOSVersion = GetMacOSVersion();
    m_ClientMacOSBuildNumber = GetMacOSBuildNumber();
    m_ClientMacOSArchitecture = GetMacOSArchitecture();

    // An empty name also clears the session identifier, the 3DES key and the Quillon flag, so init
    // starts with no server.
    setGardDomainName("");
    // From here on, message boxes go through the shell, and each close tag comes back through
    // messageSheetDidEnd.
    KepMsgBox::bind(&m_Shell, this, [this](const std::string& tag) { messageSheetDidEnd(tag); });
    if (m_Options.watchSleep) {
        m_SleepWatcher = std::make_unique<SleepWatcher>([this] { notificationSleepAgent(); },
                                                        [this] { notificationWakeupAgent(); });
    }

    // Order matters: the stores are loaded before values are read from them, and the log
    // encryption key is set before openEventLog names the log file.
    loadSettingsStores();
    applyMachineSettings();
    openEventLog();
    if (m_SleepWatcher) m_SleepWatcher->start();

    KEP_DEBUG("(MAIN) - <init> ----------------------------------------------");
    KEP_DEBUG("(MAIN) - <init> Orvane Zel Agent Version - [%s].", std::string(KEP_AGENT_VERSION).c_str());
    KEP_DEBUG("(MAIN) - <init> ----------------------------------------------");

    KEP_DEBUG("(MAIN) - Icon count=%d!", m_Shell.loadIcons());
    m_CurrAgentState = KEP_APP_STATE_UNKNOWN;
    m_CurrAgentDeviceState = KEP_DEVICE_STATE_UNKNOWN;
    m_StateAnimatedIcon = 0;

    // A controller exists after this only when Options supplied a factory; quitAgent checks for
    // null.
    ensureLoginController();
    // Both polls start on the short first tick. Sleep and wake reset the discovery tick the same
    // way.
    m_VeskDiscoveryTick = KEP_FIRST_TICK_SECONDS;
    m_VeskLoginStatusTick = KEP_FIRST_TICK_SECONDS;
    if (m_Options.startThreads) startWorkerThreads();
}

// Loads the installed setting.plist, the user setting.xml (the global store for Quillon servers),
// the machine-wide setting.xml and the user preference.plist that setAutoPopup writes back.
void AppMainController::loadSettingsStores() {
    std::lock_guard guard(m_SettingsLock);
    m_LocalAgentLogPath = m_Paths.userAgentDir();
    m_ProfileGlobalSetting = KepSysProfile(m_Paths.resourcesDir(), "setting.plist");
    m_QuillonGlobalSetting = KepSysProfile(m_LocalAgentLogPath, "setting.xml");
    m_RootGlobalSetting = KepSysProfile(m_Paths.machineSettingsDir(), "setting.xml");
    m_ProfileLocalSetting = KepSysProfile(m_LocalAgentLogPath, "preference.plist");
    for (KepSysProfile* store : {&m_ProfileGlobalSetting, &m_QuillonGlobalSetting, &m_RootGlobalSetting,
                                 &m_ProfileLocalSetting})
        store->loadProfile();
}

void AppMainController::applyMachineSettings() {
    // The root store comes first; a missing or empty value there falls back to the installed
    // plist, and an empty result becomes nullopt, so empty settings never override defaults. For
    // example, root empty and plist "x" gives "x", and root "y" gives "y" whatever the plist
    // holds.
    auto machineValue = [this](std::string_view key) {
        std::lock_guard guard(m_SettingsLock);
        auto value = m_RootGlobalSetting.getProfilePropertyValueFromKey(key);
        if (!value || value->empty()) value = m_ProfileGlobalSetting.getProfilePropertyValueFromKey(key);
        if (value && value->empty()) value.reset();
        return value;
    };
    if (const auto key = machineValue(KEY_LOG_ENCRYPT_KEY)) KepLog::setEncryptKey(*key);
    const auto sharedKey = machineValue(VESK_SHARED_KEY_SETTING);
    // Unlike the other keys, the shared key is passed on even when absent, as nullopt.
    setVeskSharedKeyFromSetting(sharedKey ? std::optional<std::string_view>(*sharedKey) : std::nullopt);
    if (const auto anchors = machineValue(KEY_TRUST_ANCHORS)) m_TrustAnchorsFile = *anchors;
    if (const auto password = machineValue(KEY_RIMO_SSO_PASSWORD)) m_SsoCredentials[0].password = *password;
    if (const auto password = machineValue(KEY_VPN_SSO_PASSWORD)) m_SsoCredentials[1].password = *password;
    if (const auto password = machineValue(KEY_DEVICE_SSO_PASSWORD)) m_SsoCredentials[2].password = *password;
}

void AppMainController::openEventLog() {
    // Creates the user agent directory, which also holds two of the settings stores, before the
    // log is configured.
    createDirectoryRecursivelyAtPath(m_LocalAgentLogPath);
    KepLog::setAcceptLogLevel("Debug", m_Paths.eventLogPath().c_str());
    std::optional<int> size;
    {
        std::lock_guard guard(m_SettingsLock);
        // When StartupLogFileSize yields nothing from the three stores, the log keeps its current
        // maximum size.
        size = StartupLogFileSize(m_QuillonGlobalSetting.getProfilePropertyValueFromKey(KEY_LOG_FILE_SIZE),
                                  m_ProfileGlobalSetting.getProfilePropertyValueFromKey(KEY_LOG_FILE_SIZE),
                                  m_ProfileLocalSetting.getProfilePropertyValueFromKey(KEY_LOG_FILE_SIZE));
    }
    if (size) KepLog::setMaxLogSize(*size);
    // The trust anchors file is optional. One that is set but unreadable is logged, and start-up
    // goes on.
    if (!m_TrustAnchorsFile.empty() && !SetServerTrustAnchorsFile(m_TrustAnchorsFile))
        KEP_ERROR("(MAIN) - <init> The server trust anchors in %s could not be read.", m_TrustAnchorsFile.c_str());
}

void AppMainController::ensureLoginController() {
    if (!m_ViewLoginController && m_Options.loginControllerFactory)
        m_ViewLoginController = m_Options.loginControllerFactory(*this);
}

void AppMainController::awakeFromNib() {
    KEP_DEBUG("(MAIN) - <awakeFromNib> Awake from the main nib - Begin!");
    KEP_DEBUG("(MAIN) - <awakeFromNib> Set status menu!");
    KEP_DEBUG("(MAIN) - <awakeFromNib> Add debug!");
    setCurrAgentState(KEP_APP_STATE_UNKNOWN);
    KEP_DEBUG("(MAIN) - <awakeFromNib> Update state!");
    {
        std::lock_guard guard(m_SettingsLock);
        // Only the user preference store is read here; a missing value counts as enabled.
        m_FlagEnableAutoPopup = StringToBool(m_ProfileLocalSetting.getProfilePropertyValueFromKey(KEY_AUTO_POPUP), true);
    }
    m_Shell.setAutoPopupChecked(m_FlagEnableAutoPopup);
    KEP_DEBUG("(MAIN) - setAutoPopupState!");
    std::string title = Localized("ui.window.title");
    // Only the first %1 in the localised title is replaced with the agent version; a title without
    // %1 is used as it stands.
    if (const size_t at = title.find("%1"); at != std::string::npos) title.replace(at, 2, KEP_AGENT_VERSION);
    m_Shell.setWindowTitle(title);
    KEP_DEBUG("(MAIN) - <awakeFromNib> Awake from the main nib - End!");
}

// ------------------------------------------------------------------------------ settings

std::optional<std::string> AppMainController::getProfilePropertyValueFromKey(std::string_view key,
                                                                            bool forQuillon) const {
    std::lock_guard guard(m_SettingsLock);
    // forQuillon picks the user setting.xml as the global store, otherwise the installed plist.
    // PairValue combines that value with the user preference value.
    const KepSysProfile& serverKind = forQuillon ? m_QuillonGlobalSetting : m_ProfileGlobalSetting;
    return PairValue(serverKind.getProfilePropertyValueFromKey(key), m_ProfileLocalSetting.getProfilePropertyValueFromKey(key));
}

void AppMainController::loadServerSettings(bool forQuillon) {
    const char* kind = forQuillon ? "PYLO" : "ZEL";
    // Copies each server setting into atomics that the workers read. The VLAN retry, ARP and
    // timeout values are stored either way but logged only when the interval is non-zero.
    const ServerSettings s =
        LoadServerSettings([&](std::string_view key) { return getProfilePropertyValueFromKey(key, forQuillon); });

    m_UDPDiscoveryAllowed = s.udpDiscoveryAllowed;
    m_NetworkChangeDetectEnabled = s.networkChangeDetectEnabled;
    KEP_DEBUG("(loadServerSettings) - %s UDPDiscovery = %s", kind, YesNo(s.udpDiscoveryAllowed));
    KEP_DEBUG("(loadServerSettings) - %s NetworkChangeDetect = %s", kind,
              s.networkChangeDetectEnabled ? "ENABLED" : "DISABLED");

    m_VlanDetectInterval = s.vlanDetectInterval;
    m_VlanDetectRetries = s.vlanDetectRetries;
    m_VlanPingArp = s.vlanPingArp;
    m_VlanPingMaxTimeout = s.vlanPingMaxTimeout;
    KEP_DEBUG("(loadServerSettings) - %s VlanDetectInterval = %i", kind, s.vlanDetectInterval);
    if (s.vlanDetectInterval != 0) {
        KEP_DEBUG("(loadServerSettings) - %s VlanDetectRetries = %i", kind, s.vlanDetectRetries);
        KEP_DEBUG("(loadServerSettings) - %s VlanPingArp = %i", kind, s.vlanPingArp);
        KEP_DEBUG("(loadServerSettings) - %s VlanPingMaxTimeout = %i", kind, s.vlanPingMaxTimeout);
    }

    m_HttpDefaultTimeout = s.httpDefaultTimeout;
    KEP_DEBUG("(loadServerSettings) - %s http default timeout = %i", kind, s.httpDefaultTimeout);
    m_HttpDiscoveryTimeout = s.httpDiscoveryTimeout;
    KEP_DEBUG("(loadServerSettings) - %s http discovery timeout = %i", kind, s.httpDiscoveryTimeout);
    m_HttpPostureTimeout = s.httpPostureTimeout;
    KEP_DEBUG("(loadServerSettings) - %s http posture timeout = %i", kind, s.httpPostureTimeout);

    // This is always applied, so the server settings' log size replaces the one chosen at
    // start-up.
    KepLog::setMaxLogSize(s.logFileSize);
    KEP_DEBUG("(loadServerSettings) - %s log max size = %i", kind, s.logFileSize);
}

void AppMainController::setAutoPopup() {
    // Toggles rather than sets: each call flips the flag, shows it in the shell and saves "yes" or
    // "no" to preference.plist, creating the store's dictionary first if it had none.
    const bool enabled = !m_FlagEnableAutoPopup;
    m_FlagEnableAutoPopup = enabled;
    m_Shell.setAutoPopupChecked(enabled);
    {
        std::lock_guard guard(m_SettingsLock);
        if (!m_ProfileLocalSetting.dicProfileSetting()) m_ProfileLocalSetting.setDicProfileSetting(PlistPtr(plist_new_dict()));
        m_ProfileLocalSetting.setProfilePropertyKey(KEY_AUTO_POPUP, std::string(enabled ? "yes" : "no"));
        m_ProfileLocalSetting.saveProfile();
    }
    KEP_DEBUG("(MAIN) - <setAutoPopup> Set Auto-Popup %s and updated the local profile.", enabled ? "enabled" : "disabled");
}

// ------------------------------------------------------------------------------ server

std::string AppMainController::m_GardDomainName() const {
    std::lock_guard guard(m_ServerLock);
    return m_GardDomainNameValue;
}

void AppMainController::setGardDomainName(const std::string& name) {
    {
        std::lock_guard guard(m_ServerLock);
        m_GardDomainNameValue = name;
        // A non-empty name stops here. An empty one also drops the session identifier under the
        // same lock, then clears the 3DES key and the Quillon flag outside it.
        if (!name.empty()) return;
        m_PSessionIDValue.reset();
    }
    set3DESKey(nullptr, 0, 0);
    m_bQuillonConnection = false;
}

std::optional<std::string> AppMainController::m_PSessionID() const {
    std::lock_guard guard(m_ServerLock);
    return m_PSessionIDValue;
}

void AppMainController::setPSessionID(const std::optional<std::string>& sessionID) {
    std::lock_guard guard(m_ServerLock);
    m_PSessionIDValue = sessionID;
}

uint16_t AppMainController::getCurrentUsingPort(int protocol) const {
    return CurrentUsingPort(m_bQuillonConnection, protocol, m_CurrentUsingLayer);
}

// ------------------------------------------------------------------------------ pausing

void AppMainController::pauseVeskStatusPing() {
    // exchange returns the previous value, so only a real change is logged: pausing twice logs
    // once. The three functions below work the same way.
    if (!m_FlagPauseVeskTimer.exchange(true))
        KEP_DEBUG("    (VESK) => <timerVeskQueryLoginStatus> ===> Pause Timer VESK LOGIN STATUS query.");
}

void AppMainController::resumeVeskStatusPing() {
    if (m_FlagPauseVeskTimer.exchange(false))
        KEP_DEBUG("    (VESK) => <timerVeskQueryLoginStatus> ===> Resume Timer VESK LOGIN STATUS query.");
}

void AppMainController::pauseVlanDetection() {
    if (!m_FlagPauseVlanTimer.exchange(true))
        KEP_DEBUG("     (VLAN) => <timerVlanChangeDetection>     ===> Pause Timer VLAN detection.");
}

void AppMainController::resumeVlanDetection() {
    if (m_FlagPauseVlanTimer.exchange(false))
        KEP_DEBUG("     (VLAN) => <timerVlanChangeDetection>     ===> Resume Timer VLAN detection.");
}

// ------------------------------------------------------------------------------ ending

void AppMainController::quitAgent(bool forceKill) {
    // forceKill ends the process at once through _Exit, so no destructors, no atexit handlers and
    // no logout run.
    if (forceKill) {
        KEP_DEBUG("(MAIN) => <quitAgent>  Killing agent process for upgrade to start");
        std::_Exit(0);
    }
    // The orderly path first pauses polling, stops remediation, makes the logout view active and
    // shown, and asks open message boxes to close.
    m_isAgentQuitting = true;
    KEP_DEBUG("(MAIN) - <quitAgent>  Pausing Vesk and Vlan Detect Timer");
    pauseVeskStatusPing();
    pauseVlanDetection();
    ensureLoginController();
    if (m_ViewLoginController) {
        m_ViewLoginController->stopRemediation();
        m_ViewLoginController->setLogoutViewActive();
    }
    showAgent();
    KepMsgBox::postMarkCloseNotification(true);
    KepMsgBox::postForceCloseNotification(true);
    // The rest is queued so the caller, such as the signal notifier's slot, returns before the
    // ending runs from the event loop.
    QMetaObject::invokeMethod(
        this,
        [this] {
            applicationShouldTerminate();
            applicationWillTerminate(true);
            stopThreads(15000);
            emit agentFinished();
        },
        Qt::QueuedConnection);
}

void AppMainController::applicationShouldTerminate() {
    const int state = m_CurrAgentState;
    // A logout window is shown for these four logged-in states, or whenever the device state is
    // non-zero.
    const bool loggedIn = state == KEP_APP_STATE_LOGGED_IN || state == KEP_APP_STATE_QUARANTINED ||
                          state == KEP_APP_STATE_RESTRICTED || state == KEP_APP_STATE_VPN_LOGGED_IN;
    if (loggedIn || m_CurrAgentDeviceState != 0) showLogOutWindow();
    // States at or below 0 skip the wait, even when the window was shown for a device state.
    if (state <= 0) return;

    // The logout answer arrives through this thread's event loop: run it in slices
    // until the budget is spent, or until the agent window that showed it has gone.
    double budget = KEP_LOGOUT_BUDGET_SECONDS;
    // The loop ends once the agent window has been seen and then hidden, or when the budget is
    // spent. If the window never becomes visible, the full budget is waited out; each slice
    // subtracts its measured wall time.
    bool sawWindow = false;
    while (budget > 0) {
        sawWindow = sawWindow || m_Shell.isAgentVisible();
        if (sawWindow && !m_Shell.isAgentVisible()) break;
        QElapsedTimer clock;
        clock.start();
        QEventLoop slice;
        // The nested loop processes queued events, including the logout answer, and the timer ends
        // each slice.
        QTimer::singleShot(static_cast<int>(KEP_LOGOUT_SLICE_SECONDS * 1000), &slice, &QEventLoop::quit);
        slice.exec();
        budget -= static_cast<double>(clock.elapsed()) / 1000.0;
    }
}

void AppMainController::applicationWillTerminate(bool withObject) {
    // true clears the server name, which through setGardDomainName also drops the session
    // identifier, the 3DES key and the Quillon flag.
    if (withObject) setGardDomainName("");
}

bool AppMainController::stopThreads(int budgetMilliseconds) {
    m_isAgentQuitting = true;
    m_DiscoveryAbortFlag = true;  // a running pass stops at its next candidate
    std::vector<WorkerThread*> threads;
    for (auto* thread : {m_VeskLoginStatusThread.get(), m_VeskDiscoveryThread.get(), m_VlanChangeDetectThread.get(),
                         m_NetworkChangeDetectThread.get()})
        if (thread) threads.push_back(thread);
    // Each worker is asked to stop from inside, by a posted call that quits whichever thread runs
    // it, and from outside, by quit().
    for (WorkerThread* thread : threads) {
        thread->post([] { QThread::currentThread()->quit(); });
        thread->quit();
    }
    // A worker may be waiting for the main thread (a state change it hands over), so the
    // main thread keeps serving its queue while the workers finish their exchanges.
    QElapsedTimer clock;
    clock.start();
    bool allStopped = false;
    // Every present worker must be finished in the same round. A round serves events for up to 50
    // ms and sleeps 10 ms, so 15000 ms allows roughly 250 to 1500 rounds.
    while (!allStopped && clock.elapsed() < budgetMilliseconds) {
        allStopped = true;
        for (WorkerThread* thread : threads) allStopped = allStopped && thread->isFinished();
        if (!allStopped) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            QThread::msleep(10);
        }
    }
    // On timeout the pointers are kept, so no thread object is destroyed while its thread runs.
    if (!allStopped) {
        KEP_ERROR("(MAIN) - <quitAgent> A worker thread did not end in time; the agent ends without it.");
        return false;
    }
    m_VeskLoginStatusThread.reset();
    m_VeskDiscoveryThread.reset();
    m_VlanChangeDetectThread.reset();
    m_NetworkChangeDetectThread.reset();
    return true;
}

// Before sleep, any running discovery pass is aborted, the discovery count is zeroed, discovery
// goes back to its first tick and status polling pauses; VLAN detection is not paused here.
void AppMainController::notificationSleepAgent() {
    KEP_DEBUG("    (MAIN) => <notificationSleepAgent> ***************");
    KEP_DEBUG("    (MAIN) => <notificationSleepAgent> [    SLEEP    ] Agent is about to sleep. Vesk Timer Paused=%s",
              YesNo(m_FlagPauseVeskTimer));
    KEP_DEBUG("    (MAIN) => <notificationSleepAgent> ***************");
    m_VeskDiscoveryTick = KEP_FIRST_TICK_SECONDS;
    m_DiscoveryAbortFlag = true;
    m_DiscoveryCount = 0;
    pauseVeskStatusPing();
}

void AppMainController::notificationWakeupAgent() {
    KEP_DEBUG("    (MAIN) => <notificationWakeupAgent> ****************");
    KEP_DEBUG("    (MAIN) => <notificationWakeupAgent> [    WAKEUP    ] Agent has just woken up. In Discovery=%s In "
              "Posture=%s Wake Discovery=%d",
              YesNo(m_DiscoveryInProgress), YesNo(m_LoginProgressState >= 1), m_DiscoveryResetCount.load());
    KEP_DEBUG("    (MAIN) => <notificationWakeupAgent> ****************");
    // Decided before the flags below are reset, so it sees whether discovery or posture was
    // running at wake and how many resets were counted.
    const bool restart = WakeRestartsDiscovery(m_DiscoveryInProgress, m_LoginProgressState, m_DiscoveryResetCount);
    m_VeskDiscoveryTick = KEP_FIRST_TICK_SECONDS;
    m_DiscoveryAbortFlag = true;
    m_DiscoveryCount = 0;
    m_FLagVeyraConfiguredPYLO = false;
    // A restart goes through resetDiscoveryTimer; otherwise the status polling that was paused at
    // sleep resumes.
    if (restart)
        resetDiscoveryTimer();
    else
        resumeVeskStatusPing();
}
