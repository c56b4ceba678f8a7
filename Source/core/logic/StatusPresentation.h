#pragma once
// What the status item shows for a pair of states: icon, tooltip, the title, enabled
// state and action of menu entry 0. The device-filter state takes precedence when it is
// 1 to 5. Pure: texts are looked up through the caller's catalogue.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

enum class MenuAction { None, ShowLogIn, ShowLogOut };

struct PresentationRow {
    int icon = 1;
    std::string_view tooltipId;
    std::string_view menuTitleId;
    bool entryEnabled = false;
    MenuAction action = MenuAction::None;
    bool operator==(const PresentationRow&) const = default;
};

// The table's row; none for a state the table does not know (2, 4, 7, 254, above 10).
std::optional<PresentationRow> PresentationRowFor(int agentState, int deviceState);

// What the shell is given.
struct StatusItemView {
    int icon = 1;
    std::string tooltip;
    std::string menuTitle;
    bool entryEnabled = false;
    MenuAction action = MenuAction::None;
    bool operator==(const StatusItemView&) const = default;
};

using Localizer = std::function<std::string(std::string_view id)>;

struct PresentationInput {
    std::optional<PresentationRow> row;
    bool warningShowing = false;
    std::string problemDetailId;       // m_ProblemDetailStringID while a warning shows
    bool usingVpnOrDeviceFilter = false;
    StatusItemView previous;           // title and action stay when a warning shows
};

// The view to show; none when nothing changes (unknown state and no warning).
std::optional<StatusItemView> ComposeStatusItem(const PresentationInput& input, const Localizer& localize);

// Tooltip of the download animation.
std::string DownloadTooltip(const Localizer& localize);
