#include "core/logic/VlanCheckFollowUp.h"

VlanCheckFollowUp PlanVlanCheckFollowUp(const VlanTickResult& result, const VlanCheckMoment& moment) {
    VlanCheckFollowUp next;
    if (result.vpnFound) {
        // Detection stays off until the interval is set again; no timer keeps it going.
        next.disableDetection = true;
        return next;
    }
    next.pollSooner = result.ipRefreshed;
    next.warnRefreshFailed = result.refreshFailed;
    next.armNextCheck = ShouldArmNextVlanCheck(moment.quitting, moment.discoveryRunning, moment.timerPending,
                                               moment.interval);
    return next;
}
