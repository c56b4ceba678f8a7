// The discovery and status loops: their threads, one-shot timers, wake-ups and the two
// timer bodies. A discovery pass holds m_VeskThreadLock throughout; a status poll only
// tries it and skips while discovery runs.
#include "core/AppMainController.h"

#include "core/KepMsgBox.h"
#include "core/logic/AgentConstants.h"
#include "http/HttpCommCancel.h"
#include "http/KepHttpConnection.h"
#include "store/KepLog.h"
#include "sys/NetworkChangeWatcher.h"
#include "sys/VlanChangeRules.h"
#include "store/SessionDataManager.h"
#include "vesk/KepVeskConnection.h"
#include "vesk/PacketCiphers.h"
#include "vesk/VeskConstants.h"

#include <QTimer>

#include <chrono>

namespace {
const char* YesNo(bool value) { return value ? "YES" : "NO"; }

// Truncates to whole milliseconds: 1.5 seconds gives 1500 ms, and 0.0005 seconds gives 0.
std::chrono::milliseconds Milliseconds(double seconds) {
    return std::chrono::milliseconds(static_cast<long long>(seconds * 1000.0));
}

// The timer is parented to the owner, so it is deleted with it, and it fires in the owner's
// thread. It is single-shot, so each timer body rearms it on exit. The interval therefore runs
// from the end of one pass, and passes never overlap.
QTimer* NewOneShotTimer(QObject* owner, std::function<void()> body) {
    auto* timer = new QTimer(owner);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, owner, std::move(body));
    return timer;
}
}  // namespace

// Each exit body nulls its timer pointer, so armDiscoveryTimer and armStatusTimer stop rearming
// once their thread has exited.
void AppMainController::startWorkerThreads() {
    m_VeskLoginStatusThread = std::make_unique<WorkerThread>("VeskStatus");
    m_VeskLoginStatusThread->startWith([this] { threadVeskStatusPing(); },
                                       [this] {
                                           m_VeskLoginStatusTimer = nullptr;
                                           KEP_DEBUG("    (VESK) => <threadVeskStatusPing>  === EXIT VESK STATUS QUERY THREAD ===");
                                       });
    m_VeskDiscoveryThread = std::make_unique<WorkerThread>("VeskDiscovery");
    m_VeskDiscoveryThread->startWith([this] { threadVeskDiscovery(); },
                                     [this] {
                                         m_VeskDiscoveryTimer = nullptr;
                                         KEP_DEBUG("    (VESK) => <threadVeskDiscovery>  === EXIT VESK DISCOVERY QUERY THREAD ===");
                                     });
    // Set before the VLAN thread starts, so its first run sees a positive interval.
    m_VlanDetectInterval = 5;
    m_VlanChangeDetectThread = std::make_unique<WorkerThread>("VlanDetect");
    m_VlanChangeDetectThread->startWith([this] { threadVlanChangeDetect(); },
                                        [this] {
                                            m_VlanChangeDetectTimer = nullptr;
                                            KEP_DEBUG("    (VLAN) => <threadVlanChangeDetect>  === EXIT VLAN CHANGE DETECTION THREAD ===");
                                        });
    m_NetworkChangeDetectThread = std::make_unique<WorkerThread>("NetworkChange");
    m_NetworkChangeDetectThread->startWith([this] { threadNetworkChangeDetect(); },
                                           [this] {
                                               m_NetworkWatcher.reset();
                                               KEP_DEBUG("    (NETWORK) => <threadNetworkChangeDetect>  === EXIT NETWORK CHANGE DETECTION THREAD ===");
                                           });
}

void AppMainController::threadVeskStatusPing() {
    KEP_DEBUG("    (VESK) => <threadVeskStatusPing> === START VESK STATUS QUERY THREAD ===");
    // Created inside the thread's own context so that the timer's timeouts run on the status
    // thread.
    m_VeskLoginStatusTimer = NewOneShotTimer(m_VeskLoginStatusThread->context(), [this] { timerVeskQueryLoginStatus(); });
    m_VeskLoginStatusTimer->start(Milliseconds(m_VeskLoginStatusTick));
}

void AppMainController::threadVeskDiscovery() {
    KEP_DEBUG("    (VESK) => <threadVeskDiscovery> === START VESK DISCOVERY QUERY THREAD ===");
    m_VeskDiscoveryTimer = NewOneShotTimer(m_VeskDiscoveryThread->context(), [this] { timerVeskQueryDiscovery(); });
    m_VeskDiscoveryTimer->start(Milliseconds(m_VeskDiscoveryTick));
}

void AppMainController::armDiscoveryTimer() {
    // Nothing is rearmed while quitting or after the thread has exited. An already active timer
    // keeps its remaining time; this happens when wakeUpVeskDiscovery restarts it during a timer
    // body.
    if (m_isAgentQuitting || !m_VeskDiscoveryTimer || m_VeskDiscoveryTimer->isActive()) return;
    m_VeskDiscoveryTimer->start(Milliseconds(m_VeskDiscoveryTick));
}

void AppMainController::armStatusTimer() {
    if (m_isAgentQuitting || !m_VeskLoginStatusTimer || m_VeskLoginStatusTimer->isActive()) return;
    m_VeskLoginStatusTimer->start(Milliseconds(m_VeskLoginStatusTick));
}

// ------------------------------------------------------------------------------ wake-ups

void AppMainController::resetDiscoveryTimer() {
    if (!m_VeskDiscoveryThread) {
        KEP_ERROR("   (VESK) => <resetDiscoveryTimer> The discovery thread does not exist.");
        return;
    }
    // The count is raised before posting. While it is nonzero, both timer bodies skip and
    // stillLooking is false, until wakeUpVeskDiscovery lowers it. It may be called from any
    // thread.
    ++m_DiscoveryResetCount;
    m_VeskDiscoveryThread->post([this] { handlePortMessage(1); });
}

void AppMainController::resetVlanDetectTimer() {
    if (!m_VlanChangeDetectThread) {
        KEP_ERROR("   (VESK) => <resetVlanDetectTimer> The VLAN detection thread does not exist.");
        return;
    }
    m_VlanChangeDetectThread->post([this] { handlePortMessage(2); });
}

void AppMainController::handlePortMessage(int identifier) {
    // The context is picked by the calling thread: the discovery thread's own context, or the VLAN
    // thread's for any other thread. The zero-delay single shot runs the wake-up on a later turn
    // of that thread's loop. Identifiers other than 1 and 2 do nothing.
    QObject* context = QThread::currentThread() == m_VeskDiscoveryThread.get() ? m_VeskDiscoveryThread->context()
                                                                                 : m_VlanChangeDetectThread->context();
    if (identifier == 1)
        QTimer::singleShot(0, context, [this] { wakeUpVeskDiscovery(); });
    else if (identifier == 2)
        QTimer::singleShot(0, context, [this] { wakeUpVlanDetect(); });
}

// Clears the server name and resets the backoff to the first tick, so the next discovery timer
// runs a full pass. When no pass is running, the timer restarts at once and the status ping
// resumes a second later.
void AppMainController::wakeUpVeskDiscovery() {
    KEP_DEBUG("   (VESK) => <wakeUpVeskDiscovery> VESK discovery timer(%p) wake up. In Discovery=%s",
              static_cast<void*>(m_VeskDiscoveryTimer), YesNo(m_DiscoveryInProgress));
    m_VeskDiscoveryTick = KEP_FIRST_TICK_SECONDS;
    m_DiscoveryCount = 0;
    if (!m_isAgentQuitting) {
        // Pending HTTP requests are cancelled, and message boxes are closed unless the
        // login-success screen is showing.
        PostHttpCommCancelNotification();
        if (!m_FlagLoginSuccessScreenDisplay) {
            KepMsgBox::postMarkCloseNotification(true);
            KepMsgBox::postForceCloseNotification(true);
        }
        setGardDomainName("");
        m_VeskDiscoveryTick = KEP_FIRST_TICK_SECONDS;
        if (!m_DiscoveryInProgress) {
            if (m_VeskDiscoveryTimer && m_VeskDiscoveryTimer->isActive()) {
                KEP_DEBUG("   (VESK) => <wakeUpVeskDiscovery> VESK discovery timer is still valid. Reset the timer. "
                          "Time since now %f",
                          m_VeskDiscoveryTimer->remainingTime() / 1000.0);
                m_VeskDiscoveryTimer->stop();
            } else {
                KEP_DEBUG("   (VESK) => <wakeUpVeskDiscovery> Reset VESK discovery timer.");
            }
            // This restart happens only when no pass is running. A running pass ends on the abort
            // flag below, and its own rearm then uses the reset tick.
            if (m_VeskDiscoveryTimer) m_VeskDiscoveryTimer->start(Milliseconds(KEP_FIRST_TICK_SECONDS));
            PerformOnMainThread(
                this,
                [this] {
                    if (m_ViewLoginController) m_ViewLoginController->stopRemediation();
                    hideAgent();
                },
                false);
            QTimer::singleShot(1000, m_VeskDiscoveryThread->context(), [this] { resumeVeskStatusPing(); });
        }
    }
    // These run even while quitting. The abort flag stops a running pass, and runDiscoveryPass
    // clears it at its next start. The decrement pairs with the increment in resetDiscoveryTimer.
    m_NetworkChangeDetectState = 0;
    m_DiscoveryAbortFlag = true;
    --m_DiscoveryResetCount;
    KEP_DEBUG("   (VESK) => <wakeUpVeskDiscovery> VESK discovery timer(%p) wake up. Tick = %f",
              static_cast<void*>(m_VeskDiscoveryTimer), m_VeskDiscoveryTick.load());
}

// ------------------------------------------------------------------------------ discovery timer

void AppMainController::timerVeskQueryDiscovery() {
    KEP_DEBUG("    (VESK) => <timerVeskQueryDiscovery>[enter] Checking the availability of the VESK Discovery Timer");
    {
        std::lock_guard lock(m_VeskThreadLock);
        if (m_FlagPauseVeskTimer || m_isAgentQuitting) {
            KEP_DEBUG("    (VESK) => <timerVeskQueryDiscovery> The VESK Timer is paused!");
        } else if (m_FLagVeyraConfiguredPYLO) {
            KEP_DEBUG("    (VESK) => <timerVeskQueryDiscovery> The VESK Timer is backed off because we found an PYLO "
                      "server with Veyra configured");
        } else if (m_VeskDiscoveryTick > KEP_DISCOVERY_SUSPEND_SECONDS) {
            KEP_DEBUG("    (VESK) => <timerVeskQueryDiscovery> The VESK Timer has backed off past 30 minutes! "
                      "Discovery Interval=%f",
                      m_VeskDiscoveryTick.load());
        } else if (m_NetworkChangeDetectState > 0 || m_DiscoveryResetCount > 0) {
            KEP_DEBUG("    (VESK) => <timerVeskQueryDiscovery> The VESK Timer processing network change! Network "
                      "Changed=%d Wake Discovery=%d",
                      m_NetworkChangeDetectState.load(), m_DiscoveryResetCount.load());
        } else if (!m_GardDomainName().empty()) {
            KEP_DEBUG("    (VESK) => <timerVeskQueryDiscovery> The VESK Timer is in status mode.");
        } else {
            runDiscoveryPass();
        }
    }
    KEP_DEBUG("    (VESK) => <timerVeskQueryDiscovery>[exit]  Timer VESK Discovery query interval. Interval=%f Count=%u",
              m_VeskDiscoveryTick.load(), m_DiscoveryCount.load());
    // Rearmed with the tick the pass may just have changed.
    armDiscoveryTimer();
}

// Tries HTTP first, then HTTPS unless a Veyra-configured PYLO answered, then UDP if allowed. Each
// step runs only while stillLooking holds. Status polling is paused during the pass and resumed
// only when a server is known.
void AppMainController::runDiscoveryPass() {
    m_DiscoveryInProgress = true;
    m_LoginProgressState = 0;
    m_NetworkChangeDetectState = 0;
    m_DiscoveryAbortFlag = false;
    KepMsgBox::postMarkCloseNotification(true);
    changeStatusIconInThread(KEP_APP_STATE_UNKNOWN, true);
    PerformOnMainThread(this, [this] { showClickStatusIconWhenLoseFocusInThread(); }, false);

    KEP_DEBUG("    (VESK) => <timerVeskQueryDiscovery>  Pausing Vesk and Vlan Detect Timer");
    pauseVeskStatusPing();
    // VLAN detection switches to the discovery settings for the pass, and its timer is reset so
    // they take effect.
    m_VlanPingArp = VLAN_SETTINGS_DURING_DISCOVERY.pingArp;
    m_VlanDetectInterval = VLAN_SETTINGS_DURING_DISCOVERY.interval;
    m_VlanDetectRetries = VLAN_SETTINGS_DURING_DISCOVERY.retries;
    m_VlanPingMaxTimeout = VLAN_SETTINGS_DURING_DISCOVERY.pingMaxTimeout;
    KEP_DEBUG("    (VESK) => <timerVeskQueryDiscovery>  Defaulting Vlan Detect Paramters for Discovery "
              "PingArp=[%i],Interval=[%i],Retries=[%i],MaxTimout=[%i],",
              m_VlanPingArp.load(), m_VlanDetectInterval.load(), m_VlanDetectRetries.load(),
              m_VlanPingMaxTimeout.load());
    if (!m_isAgentQuitting && m_VlanDetectInterval > 0) resetVlanDetectTimer();

    // The session store exists only for the pass. collectTargets reads previous servers from it,
    // and it is released after the protocol steps.
    m_SessionManager = std::make_unique<SessionDataManager>(
        JoinPath(m_Paths.machineSettingsDir(), "ZelAgentConnectionData.plist"));
    // The connection, status word, key, session ID and Quillon mark are all cleared first, so
    // values left from an earlier pass cannot satisfy stillLooking.
    m_VeskPing.reset();
    noteVeskAnswer();
    set3DESKey(nullptr, 0, 0);
    setPSessionID(std::nullopt);
    m_bQuillonConnection = false;

    // A search still continues when a name is known but no key is held; only UDP runs no matter
    // the key once a name is found.
    auto stillLooking = [this] {
        return (m_GardDomainName().empty() || !get3DESKey()) && m_NetworkChangeDetectState == 0 &&
               !m_DiscoveryAbortFlag && m_DiscoveryResetCount == 0;
    };
    m_PingProtocol = KEP_PING_TYPE_HTTP;
    loadServerSettings(true);
    sendVeskPacketForDiscovery();
    if (stillLooking() && !m_FLagVeyraConfiguredPYLO) {
        m_PingProtocol = KEP_PING_TYPE_HTTPS;
        loadServerSettings(false);
        sendVeskPacketForDiscovery();
    }
    if (stillLooking() && m_UDPDiscoveryAllowed) {
        m_PingProtocol = KEP_PING_TYPE_UDP;
        sendVeskPacketForLoginStatus();
    }

    bool serverKnown = !m_GardDomainName().empty();
    if (serverKnown) {
        if (!m_FlagLoginSuccessScreenDisplay) KepMsgBox::postForceCloseNotification(false);
        loadServerSettings(m_bQuillonConnection);
        // A server found over HTTP or HTTPS gets one UDP status poll at once, so the status word
        // comes from it. When UDP found the server, that poll has already run.
        if (m_PingProtocol != KEP_PING_TYPE_UDP) {
            m_PingProtocol = KEP_PING_TYPE_UDP;
            sendVeskPacketForLoginStatus();
        }
    }
    m_SessionManager.reset();
    m_HttpPing.reset();

    serverKnown = !m_GardDomainName().empty();
    if (serverKnown) {
        const StatusAnswer answer = lastAnswer();
        const int device = m_CurrAgentDeviceState;
        // The login view pops up only when the answer or the agent setup calls for a login, the
        // state is logged out, the device state is 0 or 5, auto-popup is on, and a login
        // controller exists. The controller is checked again on the main thread.
        if ((answer.inVpnTable || answer.rimoV2SsoRequired || isUsingVPN() || isUsingDeviceFilter()) &&
            getAppStateFromVesk() == KEP_APP_STATE_LOGGED_OUT && (device == 0 || device == 5) &&
            m_FlagEnableAutoPopup && m_ViewLoginController) {
            PerformOnMainThread(
                this,
                [this] {
                    if (!m_ViewLoginController) return;
                    m_ViewLoginController->setLogoutViewActive();
                    if (m_CertErrors.hosts().empty() && !isAgentUpdating()) showAgent();
                },
                false);
        }
    }

    // The backoff takes the pass's outcome and the current tick, and returns the next tick and
    // discovery count. The caller's rearm uses the new tick.
    const BackoffResult backoff = NextDiscoveryInterval({serverKnown, m_NetworkChangeDetectState, m_DiscoveryAbortFlag,
                                                         m_DiscoveryResetCount, m_DiscoveryCount,
                                                         m_NetworkChangeDetectEnabled, m_VeskDiscoveryTick});
    m_VeskDiscoveryTick = backoff.interval;
    m_DiscoveryCount = backoff.discoveryCount;
    if (!m_isAgentQuitting && m_VlanDetectInterval > 0) resetVlanDetectTimer();
    if (serverKnown) {
        KEP_DEBUG("    (VESK) => <timerVeskQueryDiscovery>  Resuming Vesk and Vlan Detect Timer");
        resumeVeskStatusPing();
        resumeVlanDetection();
    }
    // The pass flags are cleared before the final icon update. With no server known the icon shows
    // logged out.
    m_DiscoveryInProgress = false;
    m_LoginProgressState = 0;
    m_NetworkChangeDetectState = 0;
    m_DiscoveryAbortFlag = false;
    changeStatusIconInThread(serverKnown ? getAppStateFromVesk() : KEP_APP_STATE_LOGGED_OUT, false);
}

// ------------------------------------------------------------------------------ status timer

void AppMainController::timerVeskQueryLoginStatus() {
    KEP_DEBUG("    (VESK) => <timerVeskQueryLoginStatus>[enter] Checking the availability of the VESK Status Timer");
    // try_to_lock makes a poll skip its tick while a discovery pass holds the lock, instead of
    // waiting for the pass to end.
    std::unique_lock lock(m_VeskThreadLock, std::try_to_lock);
    if (lock.owns_lock()) {
        if (m_FlagPauseVeskTimer || m_isAgentQuitting) {
            KEP_DEBUG("    (VESK) => <timerVeskQueryLoginStatus> The VESK Timer is paused! ");
        } else if (m_FLagVeyraConfiguredPYLO) {
            KEP_DEBUG("    (VESK) => <timerVeskQueryLoginStatus> The VESK Timer is backed off because we found an PYLO "
                      "with Veyra configured ");
        } else if (m_NetworkChangeDetectState > 0 || m_DiscoveryResetCount > 0) {
            KEP_DEBUG("    (VESK) => <timerVeskQueryLoginStatus> The VESK Timer processing network change! Network "
                      "Changed=%d Wake Discovery=%d",
                      m_NetworkChangeDetectState.load(), m_DiscoveryResetCount.load());
        } else if (m_GardDomainName().empty()) {
            KEP_DEBUG("    (VESK) => <timerVeskQueryLoginStatus> The VESK Timer is in discovery mode.");
        } else {
            PerformOnMainThread(this, [this] { showClickStatusIconWhenLoseFocusInThread(); }, false);
            // The status ping and VLAN detection are paused for the duration of the poll and
            // resumed after the checks below.
            pauseVeskStatusPing();
            pauseVlanDetection();
            m_PingProtocol = KEP_PING_TYPE_UDP;
            sendVeskPacketForLoginStatus();

            const std::string server = m_GardDomainName();
            const StatusAnswer answer = lastAnswer();
            // An empty name, a re-discovery bit or a re-key bit are handled in that order, and
            // only the first that applies runs. The two flag checks also need a live connection.
            if (server.empty()) {
                resetDiscoveryTimer();
                KEP_DEBUG("    (VESK) => <timerVeskQueryLoginStatus> Empty GARD returned from login status request.");
            } else if (m_VeskPing && answer.rediscovery) {
                resetDiscoveryTimer();
                KEP_DEBUG("    (VESK) => <timerVeskQueryLoginStatus> Re-discovery requested in login status vesk "
                          "packet from GARD(%s).",
                          server.c_str());
            } else if (m_VeskPing && answer.rekey) {
                rekeyOverHttps();
                KEP_DEBUG("    (VESK) => <timerVeskQueryLoginStatus> Re-key requested in login status vesk packet "
                          "from GARD(%s).",
                          server.c_str());
            }
            KEP_DEBUG("    (VESK) => <timerVeskQueryLoginStatus>  Resuming Vesk and Vlan Detect Timer");
            resumeVeskStatusPing();
            resumeVlanDetection();
        }
        // Unlocked before the log and rearm, so the rearm never runs under the lock.
        lock.unlock();
    }
    KEP_DEBUG("    (VESK) => <timerVeskQueryLoginStatus>[exit]  Timer VESK Login Status query interval. Interval=%f",
              m_VeskLoginStatusTick.load());
    armStatusTimer();
}

// Uses its own connection to KEP_SERVER_PORT with the default HTTP timeout. The key is replaced
// only when the request is answered and carries a key; otherwise the old key stays.
void AppMainController::rekeyOverHttps() {
    KepHttpConnection connection;
    const bool answered = connection.sendStatusRequestViaHttpPostToURL(
        m_GardDomainName(), KEP_SERVER_PORT, std::string(KEP_AGENT_VERSION), m_ClientMacOSVersionString,
        m_ClientMacOSVersion, m_ClientMacOSArchitecture.value_or(std::string()), m_PSessionID().value_or(std::string()),
        m_HttpDefaultTimeout);
    const auto& key = connection.get3ncryptionKey();
    if (answered && key) set3DESKey(key->data(), key->size(), connection.get3ncryptionIndex());
}

void AppMainController::resetVeskData() {
    // The answer's facts the core decides on are the copy of its status word; zeroing it
    // is what the connection's own reset does to its word.
    m_LastStatusWord = 0;
    KEP_DEBUG("    (VESK) => <resetVeskData> * VESK DATA RESET");
}

void AppMainController::noteVeskAnswer() {
    // With no connection the word becomes NO_ANSWER_STATUS rather than a stale value from an
    // earlier connection.
    m_LastStatusWord = m_VeskPing ? m_VeskPing->serverResponseStatusBits() : KepVeskConnectionState::NO_ANSWER_STATUS;
}
