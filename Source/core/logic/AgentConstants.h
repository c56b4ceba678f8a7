#pragma once
// Numbers and names the agent core shares with the shell, the login controller and the
// tests: agent and device-filter states, polling protocols, ports, message-box close tags.
#include <string_view>

// Agent states (m_CurrAgentState). 2, 4 and 7 are never produced.
inline constexpr int KEP_APP_STATE_UNKNOWN = 0;
inline constexpr int KEP_APP_STATE_LOGGED_OUT = 1;
inline constexpr int KEP_APP_STATE_LOGGED_IN = 3;
inline constexpr int KEP_APP_STATE_QUARANTINED = 5;
inline constexpr int KEP_APP_STATE_RESTRICTED = 6;
inline constexpr int KEP_APP_STATE_VPN_LOGGED_IN = 8;
inline constexpr int KEP_APP_STATE_FAIL_OPEN = 9;
inline constexpr int KEP_APP_STATE_FAIL_CLOSE = 10;
inline constexpr int KEP_APP_STATE_WARNING = 254;

// Device-filter states (m_CurrAgentDeviceState), the status answer's device field.
inline constexpr int KEP_DEVICE_STATE_UNKNOWN = 0;
inline constexpr int KEP_DEVICE_STATE_DENY = 1;
inline constexpr int KEP_DEVICE_STATE_ALLOW = 2;
inline constexpr int KEP_DEVICE_STATE_NEXT = 3;
inline constexpr int KEP_DEVICE_STATE_ROLE = 4;
inline constexpr int KEP_DEVICE_STATE_CHECK = 5;

// Polling protocols (m_PingProtocol).
inline constexpr int KEP_PING_TYPE_UDP = 0;
inline constexpr int KEP_PING_TYPE_HTTP = 1;
inline constexpr int KEP_PING_TYPE_HTTPS = 2;

inline constexpr int KEP_SERVER_PORT = 8905;
inline constexpr int KEP_SERVER_PORT_L3_UDP = 8906;

// Intervals of the two Vesk loops, seconds.
inline constexpr double KEP_FIRST_TICK_SECONDS = 5.0;
inline constexpr double KEP_DISCOVERY_SUSPEND_SECONDS = 1800.0;

// Icons of the status item (resource files "<index>.png").
inline constexpr int KEP_ICON_COUNT = 13;
inline constexpr int KEP_ICON_WARNING = 4;
inline constexpr int KEP_ICON_BLINK_A = 8;
inline constexpr int KEP_ICON_BLINK_B = 9;
inline constexpr int KEP_ICON_DOWNLOAD_FIRST = 10;

// Close tags a message box reports when it closes.
inline constexpr std::string_view KEP_TAG_AUTO_CLOSE = "AUTO-CLOSE";
inline constexpr std::string_view KEP_TAG_AUTO_CLOSE_DIALOG = "AUTO-CLOSE-DIALOG";
inline constexpr std::string_view KEP_TAG_MANUAL_CLOSE = "MANUAL-CLOSE";
inline constexpr std::string_view KEP_TAG_MANUAL_CLOSE_AND_HIDE = "MANUAL-CLOSE-AND-HIDE";
inline constexpr std::string_view KEP_TAG_MANUAL_CLOSE_SERVER_ERROR = "MANUAL-CLOSE-SERVER-ERROR";

// Budget for the logout that runs before the agent ends, seconds, and the slice it waits in.
inline constexpr double KEP_LOGOUT_BUDGET_SECONDS = 5.0;
inline constexpr double KEP_LOGOUT_SLICE_SECONDS = 2.0;
