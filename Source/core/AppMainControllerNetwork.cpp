// The network change thread (netlink notifications, a one-second settle, the snapshot
// comparison that decides whether discovery starts over) and the VLAN detection thread
// with its wake-ups and timer.
#include "core/AppMainController.h"

#include "core/logic/AgentConstants.h"
#include "core/logic/NetworkChangeRules.h"
#include "store/KepLog.h"
#include "sys/NetworkChangeWatcher.h"
#include "sys/NetworkInventory.h"
#include "sys/Vpn.h"

#include <QSocketNotifier>
#include <QTimer>

void AppMainController::threadNetworkChangeDetect() {
    KEP_DEBUG("    (NETWORK) => <threadNetworkChangeDetect> === START NETWORK CHANGE DETECTION THREAD ===");
    QObject* context = m_NetworkChangeDetectThread->context();
    // networkIPv4ChangedCallback: each batch of notifications is examined once things
    // have had a second to settle.
    m_NetworkWatcher = std::make_unique<NetworkChangeWatcher>([this, context](const std::vector<std::string>&) {
        QTimer::singleShot(1000, context, [this] { networkChangeDetected(); });
        m_NetworkChangeDetectState = 1;
    });
    if (!m_NetworkWatcher->open()) return;
    auto* notifier = new QSocketNotifier(m_NetworkWatcher->fileDescriptor(), QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [this] { m_NetworkWatcher->processPending(); });
    if (const auto read = ReadNetworkSnapshot()) {
        m_NetworkSnapshot = read->snapshot;
        if (read->primary) m_PrimaryNetwork = *read->primary;
    }
}

void AppMainController::networkChangeDetected() {
    const std::string server = m_GardDomainName();
    auto logPrimary = [this, &server](const char* format) {
        KEP_DEBUG(format, m_PrimaryNetwork.service.c_str(), m_PrimaryNetwork.interfaceName.c_str(),
                  m_PrimaryNetwork.ip.value_or("").c_str(), server.c_str());
    };
    logPrimary("    (NETWORK) => <networkChangeDetected>[enter] ======>>> Network primary service=%s on interface=%s "
               "with IP=%s for GARD=%s");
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
    m_NetworkSnapshot = read->snapshot;
    if (decision.wakeDiscovery) {
        m_NetworkChangeDetectState = 2;
        resetDiscoveryTimer();
        m_FLagVeyraConfiguredPYLO = false;
    } else {
        m_NetworkChangeDetectState = 0;
        if (m_FLagVeyraConfiguredPYLO.exchange(false)) resetDiscoveryTimer();
    }
    logPrimary("    (NETWORK) => <networkChangeDetected>[exit] ======>>> Network primary service=%s on interface=%s "
               "with IP=%s for GARD=%s");
}

// ------------------------------------------------------------------------------ VLAN thread

void AppMainController::threadVlanChangeDetect() {
    KEP_DEBUG("    (VLAN) => <threadVlanChangeDetect> === START VLAN CHANGE DETECTION THREAD === (interval=%d,retries=%d)",
              m_VlanDetectInterval.load(), m_VlanDetectRetries.load());
    m_VlanChangeDetectTimer = new QTimer(m_VlanChangeDetectThread->context());
    m_VlanChangeDetectTimer->setSingleShot(true);
    QObject::connect(m_VlanChangeDetectTimer, &QTimer::timeout, m_VlanChangeDetectThread->context(),
                     [this] { timerVlanChangeDetection(); });
}

void AppMainController::wakeUpVlanDetect() {
    if (!m_isAgentQuitting && m_VlanChangeDetectTimer) {
        m_VlanChangeDetectTimer->stop();
        if (m_VlanDetectInterval > 0) m_VlanChangeDetectTimer->start(std::chrono::seconds(m_VlanDetectInterval.load()));
    }
    KEP_DEBUG("   (VESK) => <wakeUpVlanDetect> VLAN detect timer wakes up. Tick = %d", m_VlanDetectInterval.load());
}

void AppMainController::setVlanGatewayCheck(std::function<void()> check) {
    m_VlanGatewayCheck = std::move(check);
}

void AppMainController::timerVlanChangeDetection() {
    KEP_DEBUG("    (VLAN) => <timerVlanChangeDetection>[enter] Checking the availability of the VLAN Detection Timer.");
    if (isVPNConnectionEstablished()) {
        KEP_DEBUG("    (VLAN) => <timerVlanChangeDetection> VPN Connection Found.  Disabling Vlan Change Detection");
        m_VlanDetectInterval = 0;
        return;
    }
    if (m_FlagPauseVlanTimer) {
        KEP_DEBUG("    (VLAN) => <timerVlanChangeDetection> VLAN detection timer is paused!");
    } else if (m_FLagVeyraConfiguredPYLO) {
        KEP_DEBUG("    (VLAN) => <timerVlanChangeDetection> VLAN detection is backed off because we found an PYLO "
                  "server with Veyra configured");
    } else if (m_VlanGatewayCheck) {
        m_VlanGatewayCheck();
    }
    KEP_DEBUG("    (VLAN) => <timerVlanChangeDetection>[exit]  Finish VLAN DETECTION !\n");
    if (!m_isAgentQuitting && !m_DiscoveryInProgress && m_VlanChangeDetectTimer &&
        !m_VlanChangeDetectTimer->isActive() && m_VlanDetectInterval > 0)
        m_VlanChangeDetectTimer->start(std::chrono::seconds(m_VlanDetectInterval.load()));
}
