/*
 * Maps the agent and device states to the status item's icon, tooltip, menu title and action.
 * PresentationRowFor picks a row of message ids. ComposeStatusItem localizes that row into a
 * StatusItemView, or, while a warning shows, patches the previous view instead.
 */
#include "core/logic/StatusPresentation.h"

#include "core/logic/AgentConstants.h"

namespace {
constexpr std::string_view kLogin = "ui.menu.login";
constexpr std::string_view kLogout = "ui.menu.logout";
}  // namespace

std::optional<PresentationRow> PresentationRowFor(int agentState, int deviceState) {
    // A known device state decides the row before the agent state is consulted. Only CHECK still
    // depends on the agent state, showing quarantine for a quarantined agent.
    switch (deviceState) {
    case KEP_DEVICE_STATE_DENY: return PresentationRow{2, "ui.tooltip.status.devicedeny", kLogin, false, MenuAction::ShowLogOut};
    case KEP_DEVICE_STATE_ALLOW:
    case KEP_DEVICE_STATE_NEXT:
    case KEP_DEVICE_STATE_ROLE:
        return PresentationRow{0, "ui.tooltip.status.deviceallow", kLogout, false, MenuAction::ShowLogOut};
    case KEP_DEVICE_STATE_CHECK:
        if (agentState == KEP_APP_STATE_QUARANTINED)
            return PresentationRow{3, "ui.tooltip.status.quarantined", kLogout, true, MenuAction::ShowLogOut};
        return PresentationRow{0, "ui.tooltip.status.deviceallow", kLogout, false, MenuAction::ShowLogOut};
    default: break;
    }
    switch (agentState) {
    case KEP_APP_STATE_UNKNOWN: return PresentationRow{1, "ui.tooltip.status.unknown", kLogin, false, MenuAction::ShowLogIn};
    case KEP_APP_STATE_LOGGED_OUT: return PresentationRow{2, "ui.tooltip.status.ready", kLogin, true, MenuAction::ShowLogIn};
    case KEP_APP_STATE_LOGGED_IN: return PresentationRow{0, "ui.tooltip.status.loggedin", kLogout, true, MenuAction::ShowLogOut};
    case KEP_APP_STATE_QUARANTINED:
    case KEP_APP_STATE_RESTRICTED:
        return PresentationRow{3, "ui.tooltip.status.quarantined", kLogout, true, MenuAction::ShowLogOut};
    case KEP_APP_STATE_VPN_LOGGED_IN:
        return PresentationRow{6, "ui.tooltip.status.vpnloggedin", "ui.menu.vpn", false, MenuAction::None};
    case KEP_APP_STATE_FAIL_OPEN: return PresentationRow{0, "ui.tooltip.status.failopen", kLogout, false, MenuAction::ShowLogOut};
    case KEP_APP_STATE_FAIL_CLOSE: return PresentationRow{2, "ui.tooltip.status.failclose", kLogout, false, MenuAction::ShowLogOut};
    // Unlisted states give no row, and ComposeStatusItem then returns none unless a warning is
    // showing.
    default: return std::nullopt;
    }
}

std::optional<StatusItemView> ComposeStatusItem(const PresentationInput& input, const Localizer& localize) {
    const std::string name = localize("ui.tooltip.status.name");
    if (input.warningShowing) {
        // The warning keeps the previous menu title and action and replaces only the icon, tooltip
        // and entry state.
        StatusItemView view = input.previous;
        view.icon = KEP_ICON_WARNING;
        view.tooltip = name + " Error: " + localize(input.problemDetailId);
        view.entryEnabled = false;
        return view;
    }
    if (!input.row) return std::nullopt;
    StatusItemView view;
    view.icon = input.row->icon;
    view.tooltip = name + " [ " + localize(input.row->tooltipId) + " ]";
    view.menuTitle = localize(input.row->menuTitleId);
    // Using a VPN or a device filter always disables the entry, whatever the row allows.
    view.entryEnabled = input.usingVpnOrDeviceFilter ? false : input.row->entryEnabled;
    view.action = input.row->action;
    return view;
}

std::string DownloadTooltip(const Localizer& localize) {
    // Uses the same "name [ text ]" tooltip pattern as a row, for the download state.
    return localize("ui.tooltip.status.name") + " [ " + localize("ui.tooltip.status.downling") + " ]";
}
