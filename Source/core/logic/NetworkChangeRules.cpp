/*
 * Compares the previous and current network snapshots and decides whether the change wakes
 * discovery, is a lapse, or ends an IP refresh.
 */
#include "core/logic/NetworkChangeRules.h"

NetworkChangeDecision DecideNetworkChange(const NetworkChangeInput& in) {
    NetworkChangeDecision decision;
    if (in.current.empty()) {
        decision.lapse = true;
        return decision;
    }
    // A change during an IP refresh clears the refresh flag but never wakes discovery; this holds
    // even with detection off.
    decision.clearIpRefresh = in.ipRefreshInProgress;
    if (!in.detectionEnabled || in.ipRefreshInProgress || in.quitting || in.current == in.previous)
        return decision;
    decision.wakeDiscovery = PrimaryInterfaceChanged(in.previous, in.current);
    return decision;
}

bool WakeRestartsDiscovery(bool discoveryInProgress, int loginProgressState, int discoveryResetCount) {
    return discoveryInProgress || loginProgressState >= 1 || discoveryResetCount > 0;
}
