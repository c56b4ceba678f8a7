/*
 * Holds the English text for each string id in one ordered table of (id, text) pairs and looks
 * texts up by id. EnglishCatalogue builds the table once and hands out a reference to it.
 * EnglishText scans that same table, so the translator and direct lookups always see the same
 * texts.
 */
#include "core/logic/StringCatalogue.h"

// Returns a reference, not a copy; callers may keep it for the life of the process because the
// table is a function-local static.
const std::vector<std::pair<std::string_view, std::string_view>>& EnglishCatalogue() {
    // Built on the first call; the language guarantees this initialisation runs once even when
    // threads race. Each pair holds string_views over string literals, so the views never dangle.
    static const std::vector<std::pair<std::string_view, std::string_view>> catalogue = {
        // Status item
        {"ui.tooltip.status.name", "KEP Agent"},
        {"ui.tooltip.status.unknown", "No server found"},
        {"ui.tooltip.status.ready", "Ready to log in"},
        {"ui.tooltip.status.loggedin", "Logged in"},
        {"ui.tooltip.status.quarantined", "Access restricted"},
        {"ui.tooltip.status.vpnloggedin", "Logged in through VPN"},
        {"ui.tooltip.status.failopen", "Network open (server unavailable)"},
        {"ui.tooltip.status.failclose", "Network closed (server unavailable)"},
        {"ui.tooltip.status.devicedeny", "Device denied"},
        {"ui.tooltip.status.deviceallow", "Device allowed"},
        {"ui.tooltip.status.downling", "Downloading"},
        // Status menu
        {"ui.menu.login", "Log In"},
        {"ui.menu.logout", "Log Out"},
        {"ui.menu.vpn", "VPN Login"},
        {"ui.menu.autopopup", "Open Login Window Automatically"},
        {"ui.menu.properties", "Properties"},
        {"ui.menu.about", "About KEP Agent"},
        {"ui.menu.logpackager", "Collect Support Logs"},
        {"ui.menu.quit", "Quit"},
        // Windows and message boxes
        {"ui.window.title", "Orvane Zel Agent Ver.%1"},
        {"ui.button.ok", "OK"},
        {"ui.label.need.login", "Please log in to access the network."},
        {"ui.label.need.remediate", "Please fix the listed problems to access the network."},
        {"ui.about.copyright", "Copyright Orvane Systems. All rights reserved."},
        // Warnings and errors
        {"warn.failNameResolution", "Server not reachable"},
        {"warn.failNameResolutionInfo", "The enforcement server's name could not be resolved or reached."},
        {"warn.failIPRefresh", "Address renewal failed"},
        {"warn.failIPRefreshInfo", "The network address of this computer could not be renewed."},
        {"error.noProvider", "No login provider is available from the server."},
        {"error.noProviderInfo", "The server did not offer any authentication provider. Try again later."},
        {"error.networkCertificate", "Server certificate problem"},
        {"error.networkCertificateInfo",
         "The enforcement server presented a certificate that could not be verified. Contact your network administrator."},
    };
    return catalogue;
}

// A linear scan in table order, so with a duplicated id the first entry wins. An id the table
// lacks yields nullopt rather than an empty text.
std::optional<std::string_view> EnglishText(std::string_view id) {
    for (const auto& [key, text] : EnglishCatalogue())
        if (key == id) return text;
    return std::nullopt;
}
