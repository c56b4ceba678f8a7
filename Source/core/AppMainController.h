#pragma once
// The agent core: start-up, settings, the four worker threads (status polling, discovery,
// VLAN change detection, network change detection), the agent state and its presentation,
// termination, sleep and wake. Lives on the main thread for the whole process.
//
// Shared flags are atomics; the server name and session identifier sit behind a small
// lock; the Vesk and HTTP connections of a pass belong to the worker that holds
// m_VeskThreadLock, and what the main thread needs of their last answer is kept as a copy
// of its status word (m_LastStatusWord).
#include "core/AgentShell.h"
#include "core/WorkerThread.h"
#include "core/logic/AgentStateRules.h"
#include "core/logic/CertErrorReminder.h"
#include "core/logic/DiscoveryRules.h"
#include "core/logic/ServerSettingsRules.h"
#include "login/ViewLoginControllerInterface.h"
#include "store/KepSysProfile.h"
#include "sys/KepNetInterface.h"
#include "sys/NetworkSnapshot.h"
#include "sys/Paths.h"
#include "sys/VlanChangeCheck.h"

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class KepHttpConnection;
class KepVeskConnection;
class NetworkChangeWatcher;
class QTimer;
class SessionDataManager;
class SleepWatcher;

// The three single-sign-on identities. The passwords are shared with the server; they are
// settings (keys in the comments) whose defaults are the values the servers know.
struct SsoCredentials {
    std::string user, password, provider;
};

class AppMainController : public QObject {
    Q_OBJECT
public:
    using LoginControllerFactory = std::function<std::unique_ptr<ViewLoginControllerInterface>(AppMainController&)>;

    struct Options {
        bool watchSleep = true;            // logind's PrepareForSleep over the system bus
        bool startThreads = true;          // tests of the state logic run without workers
        LoginControllerFactory loginControllerFactory;  // none until the login window exists
        // The gateway tests and lease renewal of the VLAN checks; none: the system's
        // (ping, ARP through leasekick, leasekick renewals).
        std::function<std::unique_ptr<VlanProbes>()> vlanProbesFactory;
    };

    AppMainController(Paths paths, AgentShell& shell, Options options);
    ~AppMainController() override;

    // ---- start-up and settings ----
    void init();
    void awakeFromNib();
    void loadServerSettings(bool forQuillon);
    std::optional<std::string> getProfilePropertyValueFromKey(std::string_view key, bool forQuillon) const;
    void setAutoPopup();

    // ---- ending ----
    void quitAgent(bool forceKill);
    // Logs out when needed and waits for it within the budget; then the threads stop.
    void applicationShouldTerminate();
    void applicationWillTerminate(bool withObject);
    // Ends the worker threads (the agent is quitting); true when all stopped in time.
    bool stopThreads(int budgetMilliseconds);
    void notificationSleepAgent();
    void notificationWakeupAgent();

    // ---- agent state (main thread) ----
    void setCurrAgentState(int state);
    void changeStatusIconInThread(int state, bool wait);
    int getAppStateFromVesk() const;
    void setMenuItemIconFromCurrentAgentState();
    bool isUsingVPN() const;
    bool isUsingDeviceFilter() const;
    void showLogInWindow();
    void showLogOutWindow();
    void loginUsingRimoV2Sso();
    void loginUsingVPNSso();
    void sendMacAddrToGARDForMacFilterOrForPostureAssessment();
    void timerVPNDelayLogin();
    void startWarningIconNotificationFor(const std::string& stringID, const std::string& detailStringID, int seconds);
    void stopWarningIconNotification();
    void showClickStatusIconWhenLoseFocusInThread();
    void timerShowDownloading();
    void addHostWithCertError(const std::string& url);
    bool IsGardInHostsWithCertErrorList(const std::string& url) const;
    void setTimeFirstCertErrorPopup(double secondsSinceEpoch);
    bool showCertErrorAgainIfNeeded();
    void showCertificateSheet(const std::string& closeTag);

    // ---- windows (main thread) ----
    void showAgent();
    void hideAgent();
    bool showAgentWithLoginController();
    void messageSheetDidEnd(const std::string& closeTag);

    // ---- polling control (any thread) ----
    void pauseVeskStatusPing();
    void resumeVeskStatusPing();
    void pauseVlanDetection();
    void resumeVlanDetection();
    void resetDiscoveryTimer();
    void resetVlanDetectTimer();
    void resetVeskData();
    uint16_t getCurrentUsingPort(int protocol) const;
    int vlanDetectInterval() const { return m_VlanDetectInterval; }
    int vlanDetectRetries() const { return m_VlanDetectRetries; }
    int vlanPingArp() const { return m_VlanPingArp; }
    int vlanPingMaxTimeout() const { return m_VlanPingMaxTimeout; }

    // ---- server (any thread) ----
    std::string m_GardDomainName() const;
    void setGardDomainName(const std::string& name);
    std::optional<std::string> m_PSessionID() const;
    void setPSessionID(const std::optional<std::string>& sessionID);
    bool isQuillonConnection() const { return m_bQuillonConnection; }
    int getCurrentUsingLayer() const { return m_CurrentUsingLayer; }
    int getCurrentPingProtocol() const { return m_PingProtocol; }
    int currAgentState() const { return m_CurrAgentState; }
    int currAgentDeviceState() const { return m_CurrAgentDeviceState; }
    bool isAgentQuitting() const { return m_isAgentQuitting; }
    bool isAgentUpdating() const { return m_isAgentUpdateDownloaded || m_FlagAgentUpdateInProgress; }
    void setIPRefreshInProgress() { m_IPRefreshInProgress = true; }
    void clearIPRefreshInProgress() { m_IPRefreshInProgress = false; }
    void setLoginProgressState(int state) { m_LoginProgressState = state; }
    int loginProgressState() const { return m_LoginProgressState; }
    void setLoginSuccessScreenDisplay(bool shown) { m_FlagLoginSuccessScreenDisplay = shown; }
    int httpDefaultTimeout() const { return m_HttpDefaultTimeout; }
    int httpDiscoveryTimeout() const { return m_HttpDiscoveryTimeout; }
    int httpPostureTimeout() const { return m_HttpPostureTimeout; }
    const Paths& paths() const { return m_Paths; }
    ViewLoginControllerInterface* loginController() const { return m_ViewLoginController.get(); }
    const SsoCredentials& ssoCredentials(int path) const;  // 0 Rimo v2, 1 VPN, 2 device filter

signals:
    // The agent has finished ending; the application leaves its event loop.
    void agentFinished();

private:
    friend class AppMainControllerTestAccess;

    // start-up pieces
    void loadSettingsStores();
    void applyMachineSettings();
    void openEventLog();
    void startWorkerThreads();
    void ensureLoginController();

    // status answer of the last exchange, as the main thread sees it
    StatusAnswer lastAnswer() const;
    void noteVeskAnswer();
    // asks the server for the VPN single-sign-on delay; false when the state is not to be stored
    bool askVpnSsoDelay();
    void armWarningTimer(int seconds);

    // discovery and status loops (their threads)
    void threadVeskStatusPing();
    void threadVeskDiscovery();
    void handlePortMessage(int identifier);
    void wakeUpVeskDiscovery();
    void timerVeskQueryDiscovery();
    void timerVeskQueryLoginStatus();
    void runDiscoveryPass();
    void rekeyOverHttps();
    void armDiscoveryTimer();
    void armStatusTimer();

    // exchanges
    void sendVeskPacketForDiscovery();
    void sendVeskPacketForLoginStatus();
    int sendVeskToGatewayOrDiscoveryHost(size_t interfaceIndex);
    bool sendVeskToHostViaUDP(const std::string& host, uint16_t port);
    std::vector<DiscoveryTarget> collectTargets(const KepNetInterface& nic, int protocol);
    bool makeUDPConnectionFromVesk(KepVeskConnection& connection, const std::string& host, uint16_t port);
    bool makeHttpConnectionFromVesk(KepHttpConnection& connection, const std::string& host, uint16_t port);
    // One candidate of the HTTP(S) walk; false when it must be the last one tried.
    bool walkHttpCandidate(const KepNetInterface& nic, const DiscoveryTarget& target);
    void httpStatusCheck(const KepNetInterface& nic, int layer, const std::string& host, uint16_t port);
    // The layer-2 responder check (or the layer-3 acceptance) of a version-2 answer; false
    // when the server was forgotten. `sendState` hands the answer's state to the main thread.
    bool checkResponder(const KepNetInterface& nic, int layer, const std::optional<std::vector<uint8_t>>& responder,
                        uint32_t statusWord, const char* serverKind, bool sendState);
    // False when the exchange ended at once because another server answered.
    bool udpExchange(const std::vector<KepNetInterface>& nics);
    enum class UdpV2Result { Done, FallBackToV1, Restart };
    UdpV2Result udpStatusV2(const KepNetInterface& firstNic);
    void udpStatusV1(bool discoveredHere);
    void runWorkerLoopFor(int milliseconds);

    // network change and VLAN threads
    void threadNetworkChangeDetect();
    void networkChangeDetected();
    void threadVlanChangeDetect();
    void wakeUpVlanDetect();
    void timerVlanChangeDetection();
    // The check and its probes, made on first use by the VLAN thread (the only user).
    VlanChangeCheck& vlanChangeCheck();

    Paths m_Paths;
    AgentShell& m_Shell;
    Options m_Options;

    std::unique_ptr<ViewLoginControllerInterface> m_ViewLoginController;
    std::string m_ClientMacOSVersionString, m_ClientMacOSVersion, m_ClientMacOSBuildNumber;
    std::optional<std::string> m_ClientMacOSArchitecture;

    // status item
    std::atomic<int> m_StateAnimatedIcon{0};
    int m_IdxDownloadIcon = 0;
    StatusItemView m_ShownStatusItem;

    // settings stores; read by workers during a pass and written by the menu action, so
    // every access takes m_SettingsLock
    mutable std::mutex m_SettingsLock;
    KepSysProfile m_ProfileGlobalSetting, m_QuillonGlobalSetting, m_RootGlobalSetting, m_ProfileLocalSetting;
    std::string m_LocalAgentLogPath;
    SsoCredentials m_SsoCredentials[3];

    // polling machinery
    std::mutex m_NicLock;
    std::vector<KepNetInterface> m_ArrayNicVeskUsed;
    std::unique_ptr<KepVeskConnection> m_VeskPing;
    std::unique_ptr<KepHttpConnection> m_HttpPing;
    std::atomic<uint32_t> m_LastStatusWord{15};
    std::unique_ptr<WorkerThread> m_VeskDiscoveryThread, m_VeskLoginStatusThread, m_VlanChangeDetectThread,
        m_NetworkChangeDetectThread;
    QTimer* m_VeskDiscoveryTimer = nullptr;    // discovery thread
    QTimer* m_VeskLoginStatusTimer = nullptr;  // status thread
    QTimer* m_VlanChangeDetectTimer = nullptr; // VLAN thread
    std::unique_ptr<VlanProbes> m_VlanProbes;            // VLAN thread
    std::unique_ptr<VlanChangeCheck> m_VlanChangeCheck;  // VLAN thread
    std::mutex m_VeskThreadLock;
    std::atomic<double> m_VeskDiscoveryTick{5.0};
    std::atomic<double> m_VeskLoginStatusTick{5.0};
    std::atomic<int> m_PingProtocol{2};
    std::atomic<bool> m_UDPDiscoveryAllowed{true};
    std::atomic<bool> m_bQuillonConnection{false};
    std::atomic<bool> m_DiscoveryInProgress{false};
    std::atomic<int> m_DiscoveryResetCount{0};
    std::atomic<int> m_LoginProgressState{0};
    std::atomic<bool> m_DiscoveryAbortFlag{false};
    std::atomic<unsigned> m_DiscoveryCount{0};
    std::atomic<int> m_VlanDetectInterval{5};
    std::atomic<int> m_VlanDetectRetries{3};
    std::atomic<int> m_VlanPingArp{2};
    std::atomic<int> m_VlanPingMaxTimeout{1};
    std::atomic<int> m_HttpDefaultTimeout{30};
    std::atomic<int> m_HttpDiscoveryTimeout{5};
    std::atomic<int> m_HttpPostureTimeout{120};
    std::atomic<bool> m_IPRefreshInProgress{false};
    std::atomic<bool> m_NetworkChangeDetectEnabled{true};
    std::atomic<int> m_NetworkChangeDetectState{0};
    std::unique_ptr<SessionDataManager> m_SessionManager;
    std::atomic<bool> m_FlagPauseVeskTimer{false};
    std::atomic<bool> m_FlagPauseVlanTimer{false};
    std::atomic<bool> m_FlagVPNDelayTimerFired{false};

    // network change (network thread)
    std::unique_ptr<NetworkChangeWatcher> m_NetworkWatcher;
    NetworkSnapshot m_NetworkSnapshot;
    PrimaryNetworkService m_PrimaryNetwork;

    // server and state
    mutable std::mutex m_ServerLock;
    std::string m_GardDomainNameValue;
    std::optional<std::string> m_PSessionIDValue;
    KepNetInterface m_CurrentUsingNIC;
    std::atomic<int> m_CurrentUsingLayer{0};
    std::atomic<bool> m_FlagConnectV2Server{false};
    std::atomic<int> m_CurrAgentState{0};
    std::atomic<int> m_CurrAgentDeviceState{0};
    std::atomic<bool> m_FlagEnableAutoPopup{true};
    std::atomic<bool> m_FlagEnableWarningNotification{false};
    std::string m_ProblemStringID, m_ProblemDetailStringID;
    CertErrorReminder m_CertErrors;  // main thread

    // lifecycle and window flags
    std::atomic<bool> m_isAgentQuitting{false};
    std::atomic<bool> m_isAgentUpdateDownloaded{false};
    std::atomic<bool> m_FlagAgentUpdateInProgress{false};
    std::atomic<bool> m_LoginWindowIsVisible{false};
    std::atomic<bool> m_FlagLoginSuccessScreenDisplay{false};
    std::atomic<bool> m_FlagLoginRemediateVisible{false};
    std::atomic<bool> m_FLagVeyraConfiguredPYLO{false};

    std::unique_ptr<SleepWatcher> m_SleepWatcher;
    std::string m_TrustAnchorsFile;
};
