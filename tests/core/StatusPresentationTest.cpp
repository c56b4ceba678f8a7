/*
 * Checks the table that maps an agent state and a device state to an icon, tooltip id, menu title
 * id, entry flag and menu action. It then checks how ComposeStatusItem turns a row into display
 * text through an id lookup. A last test checks that the English catalogue holds the ids the core
 * shows and has no duplicate keys.
 */
#include "core/logic/StatusPresentation.h"
#include "core/logic/StringCatalogue.h"

#include <gtest/gtest.h>

namespace {
// Wraps each id in angle brackets, so composed text shows which ids were used and where.
std::string Id(std::string_view id) { return "<" + std::string(id) + ">"; }

TEST(StatusPresentation, Table) {
    struct Case {
        int agent, device;
        int icon;
        std::string_view tooltip, title;
        bool enabled;
        MenuAction action;
    };
    // Device states 1, 2, 4 and 5 override agent states 0, 1 and 3. Agent 5 stays quarantined with
    // device 5, and agent 10 gives the same row with device 9 as with 0.
    const Case cases[] = {
        {3, 1, 2, "ui.tooltip.status.devicedeny", "ui.menu.login", false, MenuAction::ShowLogOut},
        {0, 2, 0, "ui.tooltip.status.deviceallow", "ui.menu.logout", false, MenuAction::ShowLogOut},
        {1, 4, 0, "ui.tooltip.status.deviceallow", "ui.menu.logout", false, MenuAction::ShowLogOut},
        {5, 5, 3, "ui.tooltip.status.quarantined", "ui.menu.logout", true, MenuAction::ShowLogOut},
        {3, 5, 0, "ui.tooltip.status.deviceallow", "ui.menu.logout", false, MenuAction::ShowLogOut},
        {0, 0, 1, "ui.tooltip.status.unknown", "ui.menu.login", false, MenuAction::ShowLogIn},
        {1, 0, 2, "ui.tooltip.status.ready", "ui.menu.login", true, MenuAction::ShowLogIn},
        {3, 0, 0, "ui.tooltip.status.loggedin", "ui.menu.logout", true, MenuAction::ShowLogOut},
        {6, 0, 3, "ui.tooltip.status.quarantined", "ui.menu.logout", true, MenuAction::ShowLogOut},
        {8, 0, 6, "ui.tooltip.status.vpnloggedin", "ui.menu.vpn", false, MenuAction::None},
        {9, 0, 0, "ui.tooltip.status.failopen", "ui.menu.logout", false, MenuAction::ShowLogOut},
        {10, 0, 2, "ui.tooltip.status.failclose", "ui.menu.logout", false, MenuAction::ShowLogOut},
        {10, 9, 2, "ui.tooltip.status.failclose", "ui.menu.logout", false, MenuAction::ShowLogOut},
    };
    for (const auto& c : cases) {
        const auto row = PresentationRowFor(c.agent, c.device);
        ASSERT_TRUE(row) << c.agent << "/" << c.device;
        // The expected row is parenthesised because its braces hold commas the macro would
        // otherwise split on.
        EXPECT_EQ(*row, (PresentationRow{c.icon, c.tooltip, c.title, c.enabled, c.action})) << c.agent << "/" << c.device;
        EXPECT_TRUE(EnglishText(c.tooltip)) << c.tooltip;
        EXPECT_TRUE(EnglishText(c.title)) << c.title;
    }
    // Agent states without a row give nullopt.
    for (int state : {2, 4, 7, 11, 254}) EXPECT_FALSE(PresentationRowFor(state, 0)) << state;
}

TEST(StatusPresentation, ComposeWithWarningVpnAndUnknownState) {
    PresentationInput input;
    input.row = PresentationRowFor(3, 0);
    auto view = ComposeStatusItem(input, Id);
    ASSERT_TRUE(view);
    // The composed tooltip is the product name id followed by the status id in square brackets.
    EXPECT_EQ(view->tooltip, "<ui.tooltip.status.name> [ <ui.tooltip.status.loggedin> ]");
    EXPECT_EQ(view->menuTitle, "<ui.menu.logout>");
    EXPECT_TRUE(view->entryEnabled);

    input.usingVpnOrDeviceFilter = true;
    EXPECT_FALSE(ComposeStatusItem(input, Id)->entryEnabled);

    input.row.reset();  // 254
    // Without a row and without a warning, nothing is composed.
    EXPECT_FALSE(ComposeStatusItem(input, Id));
    input.warningShowing = true;
    input.problemDetailId = "warn.failNameResolutionInfo";
    input.previous = *view;
    // With a warning, the tooltip carries the problem detail after "Error:", the menu title and
    // action come from the previous view, and the entry is disabled.
    const auto warning = ComposeStatusItem(input, Id);
    ASSERT_TRUE(warning);
    EXPECT_EQ(warning->icon, 4);
    EXPECT_EQ(warning->tooltip, "<ui.tooltip.status.name> Error: <warn.failNameResolutionInfo>");
    EXPECT_EQ(warning->menuTitle, view->menuTitle);
    EXPECT_EQ(warning->action, view->action);
    EXPECT_FALSE(warning->entryEnabled);
}

TEST(StringCatalogue, HoldsEveryIdTheCoreShowsOnce) {
    for (std::string_view id : {"ui.tooltip.status.name", "ui.tooltip.status.downling", "warn.failNameResolution",
                                "warn.failNameResolutionInfo", "warn.failIPRefresh", "warn.failIPRefreshInfo",
                                "error.noProvider", "error.networkCertificate", "error.networkCertificateInfo",
                                "ui.button.ok", "ui.label.need.login", "ui.label.need.remediate"})
        EXPECT_TRUE(EnglishText(id)) << id;
    const auto& all = EnglishCatalogue();
    // Compares each pair of keys once, so any id entered twice fails.
    for (size_t i = 0; i < all.size(); ++i)
        for (size_t j = i + 1; j < all.size(); ++j) EXPECT_NE(all[i].first, all[j].first);
}
}  // namespace
