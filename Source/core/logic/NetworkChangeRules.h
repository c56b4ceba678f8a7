#pragma once
// The examination of a network change: whether it wakes discovery, whether it is a lapse
// (no IPv4 service at all) and whether it ends an IP refresh that the login flow started.
#include "sys/NetworkSnapshot.h"

struct NetworkChangeInput {
    NetworkSnapshot previous;
    NetworkSnapshot current;
    bool detectionEnabled = true;
    bool ipRefreshInProgress = false;
    bool quitting = false;
};

struct NetworkChangeDecision {
    bool lapse = false;           // the new snapshot is empty: never wakes discovery
    bool wakeDiscovery = false;
    bool clearIpRefresh = false;  // the change was the expected result of an IP refresh
    bool operator==(const NetworkChangeDecision&) const = default;
};

NetworkChangeDecision DecideNetworkChange(const NetworkChangeInput& input);

// Waking from sleep restarts discovery when a pass or a login step runs or a wake-up is
// pending; otherwise status polling resumes with the known server.
bool WakeRestartsDiscovery(bool discoveryInProgress, int loginProgressState, int discoveryResetCount);
