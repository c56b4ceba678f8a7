// The network change thread (netlink notifications, a one-second settle, the snapshot
// comparison that decides whether discovery starts over) and the VLAN detection thread
// with its wake-ups and timer; the check itself (gateway tests, failure counts, lease
// renewal) is VlanChangeCheck's, what follows it is decided by PlanVlanCheckFollowUp.
#include "core/AppMainController.h"

#include "core/logic/AgentConstants.h"
#include "core/logic/NetworkChangeRules.h"
#include "core/logic/VlanCheckFollowUp.h"
#include "store/KepLog.h"
#include "sys/NetworkChangeWatcher.h"
#include "sys/NetworkInventory.h"

#include <QSocketNotifier>
#include <QTimer>

// Runs on the network change thread. The watcher, its socket notifier and every one-second timer
// are tied to that thread's context object, so all of them fire on this thread. If open() fails,
// the function returns before any notifier or baseline snapshot exists.
void AppMainController::threadNetworkChangeDetect() {
    KEP_DEBUG("    (NETWORK) => <threadNetworkChangeDetect> === START NETWORK CHANGE DETECTION THREAD ===");
    QObject* context = m_NetworkChangeDetectThread->context();
    // networkIPv4ChangedCallback: each batch of notifications is examined once things
    // have had a second to settle.
    m_NetworkWatcher = std::make_unique<NetworkChangeWatcher>([this, context](const std::vector<std::string>&) {
        // Each batch arms its own single-shot timer. Several batches within one second therefore
        // lead to several calls to networkChangeDetected, each reading a fresh snapshot.
        QTimer::singleShot(1000, context, [this] { networkChangeDetected(); });
        // State 1 marks a change as pending. setCurrAgentState passes this state on to
        // PlanStateChange.
        m_NetworkChangeDetectState = 1;
    });
    if (!m_NetworkWatcher->open()) return;
    // The notifier is owned by the thread's context object. When the watcher's descriptor becomes
    // readable, processPending() drains the queued messages, and that is where the callback above
    // is invoked.
    auto* notifier = new QSocketNotifier(m_NetworkWatcher->fileDescriptor(), QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [this] { m_NetworkWatcher->processPending(); });
    // The snapshot read at start becomes the baseline for the first comparison. m_PrimaryNetwork
    // is replaced only when a primary network is reported.
    if (const auto read = ReadNetworkSnapshot()) {
        m_NetworkSnapshot = read->snapshot;
        if (read->primary) m_PrimaryNetwork = *read->primary;
    }
}

// Runs on the network thread one second after a notification batch. It compares a freshly read
// snapshot with the stored baseline and applies what DecideNetworkChange returns.
void AppMainController::networkChangeDetected() {
    const std::string server = m_GardDomainName();
    auto logPrimary = [this, &server](const char* format) {
        KEP_DEBUG(format, m_PrimaryNetwork.service.c_str(), m_PrimaryNetwork.interfaceName.c_str(),
                  m_PrimaryNetwork.ip.value_or("").c_str(), server.c_str());
    };
    logPrimary("    (NETWORK) => <networkChangeDetected>[enter] ======>>> Network primary service=%s on interface=%s "
               "with IP=%s for GARD=%s");
    // With no watcher or a closed one, nothing is read. The state goes back to 0 and the old
    // baseline is kept, so the next comparison is still against it.
    const auto read = (m_NetworkWatcher && m_NetworkWatcher->isOpen()) ? ReadNetworkSnapshot() : std::nullopt;
    if (!read) {
        m_NetworkChangeDetectState = 0;
        logPrimary("    (NETWORK) => <networkChangeDetected>[exit] ======>>> Network primary service=%s on "
                   "interface=%s with IP=%s for GARD=%s");
        return;
    }
    if (read->primary) m_PrimaryNetwork = *read->primary;
    KEP_DEBUG("    (NETWORK) => <networkChangeDetected> New snapshot=%s", DescribeNetworkSnapshot(read->snapshot).c_str());
    KEP_DEBUG("    (NETWORK) => <networkChangeDetected> Previous snapshot=%s",
              DescribeNetworkSnapshot(m_NetworkSnapshot).c_str());

    const NetworkChangeDecision decision = DecideNetworkChange(
        {m_NetworkSnapshot, read->snapshot, m_NetworkChangeDetectEnabled, m_IPRefreshInProgress, m_isAgentQuitting});
    // A lapse that is forgiven while the login or remediation view is up hides the agent on the
    // main thread without waiting. If the login window is showing, it stops there. Otherwise
    // remediation is stopped and the state goes back to unknown.
    if (decision.lapse) {
        KEP_DEBUG("    (NETWORK) => <networkChangeDetected>  Network change will forgive this lapse ");
        if (m_FlagLoginRemediateVisible) {
            PerformOnMainThread(
                this,
                [this] {
                    hideAgent();
                    if (m_LoginWindowIsVisible) return;
                    if (m_ViewLoginController) m_ViewLoginController->stopRemediation();
                    setCurrAgentState(KEP_APP_STATE_UNKNOWN);
                },
                false);
        }
    }
    if (decision.clearIpRefresh) {
        KEP_DEBUG("    (NETWORK) => <networkChangeDetected> Clear IP Refresh In Progress flag ");
        m_IPRefreshInProgress = false;
    }
    KEP_DEBUG("    (NETWORK) => <networkChangeDetected>  Network change %s ",
              decision.wakeDiscovery ? "will wake discovery" : "will not wake discovery");
    // The baseline is replaced whatever the decision was, so the next change is measured against
    // this snapshot.
    m_NetworkSnapshot = read->snapshot;
    if (decision.wakeDiscovery) {
        // State 2 marks that discovery was woken. Clearing m_FLagVeyraConfiguredPYLO here keeps
        // the else branch below from resetting the timer a second time on a later pass.
        m_NetworkChangeDetectState = 2;
        resetDiscoveryTimer();
        m_FLagVeyraConfiguredPYLO = false;
    } else {
        m_NetworkChangeDetectState = 0;
        // exchange clears the flag and returns its old value. The discovery timer is therefore
        // reset once for a pending configuration, even when the change alone would not wake
        // discovery.
        if (m_FLagVeyraConfiguredPYLO.exchange(false)) resetDiscoveryTimer();
    }
    logPrimary("    (NETWORK) => <networkChangeDetected>[exit] ======>>> Network primary service=%s on interface=%s "
               "with IP=%s for GARD=%s");
}

// ------------------------------------------------------------------------------ VLAN thread

void AppMainController::threadVlanChangeDetect() {
    // Calling vlanChangeCheck() here builds the check and its probes on this thread before any
    // wake-up or tick can use them.
    VlanChangeCheck::logThreadStart(m_VlanDetectInterval, m_VlanDetectRetries);
    vlanChangeCheck();
    // No check is armed here: the first discovery pass wakes the thread (resetVlanDetectTimer).
    m_VlanChangeDetectTimer = new QTimer(m_VlanChangeDetectThread->context());
    m_VlanChangeDetectTimer->setSingleShot(true);
    QObject::connect(m_VlanChangeDetectTimer, &QTimer::timeout, m_VlanChangeDetectThread->context(),
                     [this] { timerVlanChangeDetection(); });
}

// Builds the check lazily on first use. The probes come from the options factory when it is set
// and returns an object; otherwise SystemVlanProbes is used. The probes stay owned by
// m_VlanProbes.
VlanChangeCheck& AppMainController::vlanChangeCheck() {
    if (!m_VlanChangeCheck) {
        m_VlanProbes = m_Options.vlanProbesFactory ? m_Options.vlanProbesFactory() : nullptr;
        if (!m_VlanProbes) m_VlanProbes = std::make_unique<SystemVlanProbes>();
        m_VlanChangeCheck = std::make_unique<VlanChangeCheck>(*m_VlanProbes);
    }
    return *m_VlanChangeCheck;
}

void AppMainController::wakeUpVlanDetect() {
    // A pending check is stopped so the wake-up replaces it. While quitting, the timer is left as
    // it is.
    if (!m_isAgentQuitting && m_VlanChangeDetectTimer) m_VlanChangeDetectTimer->stop();
    // No delay returned means the timer stays stopped until the next wake-up or tick.
    const auto seconds = vlanChangeCheck().wakeUpVlanDetect(m_isAgentQuitting, m_VlanDetectInterval);
    if (seconds && m_VlanChangeDetectTimer) m_VlanChangeDetectTimer->start(std::chrono::seconds(*seconds));
}

void AppMainController::timerVlanChangeDetection() {
    // The fields hold the configured settings, or the ones a discovery pass forced until
    // its next settings load.
    const VlanSettings settings{m_VlanDetectInterval, m_VlanDetectRetries, m_VlanPingArp, m_VlanPingMaxTimeout};
    const VlanTickResult result =
        vlanChangeCheck().timerVlanChangeDetection({settings, m_FlagPauseVlanTimer, m_FLagVeyraConfiguredPYLO});

    // The planner is also told whether the timer is already running, so an armed check and the
    // follow-up can be weighed together.
    const VlanCheckFollowUp next = PlanVlanCheckFollowUp(
        result, {m_isAgentQuitting, m_DiscoveryInProgress,
                 m_VlanChangeDetectTimer != nullptr && m_VlanChangeDetectTimer->isActive(), m_VlanDetectInterval});
    // An interval of 0 turns detection off in the stored setting that later ticks and wake-ups
    // read.
    if (next.disableDetection) m_VlanDetectInterval = 0;
    if (next.pollSooner) {
        // Both VESK tick counters are set to VLAN_TICK_AFTER_REFRESH so the login status and
        // discovery polls come sooner after a refresh.
        m_VeskLoginStatusTick = VLAN_TICK_AFTER_REFRESH;
        m_VeskDiscoveryTick = VLAN_TICK_AFTER_REFRESH;
    }
    if (next.warnRefreshFailed)
        startWarningIconNotificationFor("warn.failIPRefresh", "warn.failIPRefreshInfo", VLAN_REFRESH_WARNING_SECONDS);
    if (next.armNextCheck && m_VlanChangeDetectTimer)
        m_VlanChangeDetectTimer->start(std::chrono::seconds(m_VlanDetectInterval.load()));
}
