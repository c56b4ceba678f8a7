#pragma once
// What the VLAN thread does with the outcome of one check: stand aside for a VPN, poll
// sooner after a renewal, warn about a renewal that failed, and arm the next check.
#include "sys/VlanChangeCheck.h"

// Seconds the "warn.failIPRefresh" warning stays up.
inline constexpr int VLAN_REFRESH_WARNING_SECONDS = 5;
// Status and discovery intervals after a renewal, so that the new address is used at once.
inline constexpr double VLAN_TICK_AFTER_REFRESH = 5.0;

struct VlanCheckMoment {
    bool quitting = false;
    bool discoveryRunning = false;  // a discovery pass re-arms the check itself when it ends
    bool timerPending = false;      // a wake-up already armed the next check
    int interval = 0;               // m_VlanDetectInterval before the check
};

struct VlanCheckFollowUp {
    bool disableDetection = false;  // m_VlanDetectInterval = 0 until settings or a pass set it again
    bool pollSooner = false;        // status and discovery ticks = VLAN_TICK_AFTER_REFRESH
    bool warnRefreshFailed = false;
    bool armNextCheck = false;      // a one-shot timer of the interval
    bool operator==(const VlanCheckFollowUp&) const = default;
};

VlanCheckFollowUp PlanVlanCheckFollowUp(const VlanTickResult& result, const VlanCheckMoment& moment);
