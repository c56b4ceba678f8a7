#pragma once
// The settings the core takes from its stores and the rules that clamp them. Pure: the
// caller supplies the lookup and logs the result.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Keys read by the core.
inline constexpr std::string_view KEY_MODE_FLAGS = "ModeFlags";
inline constexpr std::string_view KEY_VLAN_DETECT_INTERVAL = "VlanDetectInterval";
inline constexpr std::string_view KEY_RETRY_DETECTION = "RetryDetection";
inline constexpr std::string_view KEY_PING_ARP = "PingArp";
inline constexpr std::string_view KEY_PING_MAX_TIMEOUT = "PingMaxTimeout";
inline constexpr std::string_view KEY_HTTP_DISCOVERY_TIMEOUT = "HttpDiscoveryTimeout";
inline constexpr std::string_view KEY_HTTP_TIMEOUT = "HttpTimeout";
inline constexpr std::string_view KEY_LOG_FILE_SIZE = "LogFileSize";
inline constexpr std::string_view KEY_DISCOVERY_HOST = "DiscoveryHost";
inline constexpr std::string_view KEY_AUTO_POPUP = "AutoPopup";

struct ServerSettings {
    bool udpDiscoveryAllowed = true;
    bool networkChangeDetectEnabled = true;
    int vlanDetectInterval = 5;
    int vlanDetectRetries = 3;
    int vlanPingArp = 2;
    int vlanPingMaxTimeout = 1;
    int httpDefaultTimeout = 30;
    int httpDiscoveryTimeout = 5;
    int httpPostureTimeout = 120;
    int logFileSize = 5;

    bool operator==(const ServerSettings&) const = default;
};

// Value of a key, as the pair lookup answers it (none when missing).
using SettingLookup = std::function<std::optional<std::string>(std::string_view key)>;

// The pair rule: the server-kind store's value unless it is missing or empty, then the
// local store's value.
std::optional<std::string> PairValue(const std::optional<std::string>& serverKindValue,
                                     const std::optional<std::string>& localValue);

// Every key of the table with its rule; never fails.
ServerSettings LoadServerSettings(const SettingLookup& lookup);

// The single rules, for callers and tests.
void ApplyModeFlags(const std::optional<std::string>& value, ServerSettings& settings);
// Applies "VlanDetectInterval" and, unless it disabled detection, the three keys after it.
void ApplyVlanSettings(const SettingLookup& lookup, ServerSettings& settings);
int HttpTimeoutFrom(const std::optional<std::string>& value, int defaultSeconds);
int LogFileSizeFrom(const std::optional<std::string>& value);

// Log size at start-up: the first non-empty of the three values, as an integer; none
// leaves the log's own default.
std::optional<int> StartupLogFileSize(const std::optional<std::string>& quillonValue,
                                      const std::optional<std::string>& profileValue,
                                      const std::optional<std::string>& localValue);

// atoi: leading blanks, an optional sign, digits; anything else ends the number.
int DecimalValue(std::string_view text);
