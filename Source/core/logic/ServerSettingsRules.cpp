/*
 * Reads server settings through a caller-supplied lookup and clamps each value. DecimalValue
 * parses every number the way atoi does. LoadServerSettings applies the mode flags, the VLAN
 * rules, the two HTTP timeouts and the log size in turn onto a default ServerSettings.
 */
#include "core/logic/ServerSettingsRules.h"

#include "sys/TextUtils.h"

#include <cctype>
#include <climits>

int DecimalValue(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        value = value * 10 + (text[i] - '0');
        // Saturating one past INT_MAX keeps the sum from overflowing and lets a minus sign land
        // exactly on INT_MIN: "-99999999999" gives INT_MIN, and "  12ab" gives 12.
        if (value > INT_MAX) value = INT_MAX + 1LL;  // saturate; clamped below
    }
    if (negative) value = -value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

std::optional<std::string> PairValue(const std::optional<std::string>& serverKindValue,
                                     const std::optional<std::string>& localValue) {
    if (serverKindValue && !serverKindValue->empty()) return serverKindValue;
    return localValue;
}

namespace {
bool HasText(const std::optional<std::string>& value) { return value && !value->empty(); }
}  // namespace

void ApplyModeFlags(const std::optional<std::string>& value, ServerSettings& settings) {
    if (!IsInteger(value)) return;
    const int flags = DecimalValue(*value);
    // Bit 0 set turns UDP discovery off and bit 1 set turns detection on, so flags 3 gives no UDP
    // with detection on. A value IsInteger rejects leaves both flags as they were.
    settings.udpDiscoveryAllowed = (flags & 1) == 0;
    settings.networkChangeDetectEnabled = (flags & 2) != 0;
}

void ApplyVlanSettings(const SettingLookup& lookup, ServerSettings& settings) {
    // Defaults are written first, so keys missing from this lookup never keep earlier values.
    settings.vlanDetectInterval = 5;
    settings.vlanDetectRetries = 3;
    settings.vlanPingArp = 2;
    settings.vlanPingMaxTimeout = 1;

    if (const auto interval = lookup(KEY_VLAN_DETECT_INTERVAL); HasText(interval)) {
        const int seconds = DecimalValue(*interval);
        // 0 disables VLAN detection, and any other value below 5, negatives included, becomes 5. A
        // non-numeric text parses as 0 and so disables it.
        settings.vlanDetectInterval = (seconds != 0 && seconds < 5) ? 5 : seconds;
    }
    // With detection disabled the other three keys are not read and keep their defaults.
    if (settings.vlanDetectInterval == 0) return;

    if (const auto retries = lookup(KEY_RETRY_DETECTION); HasText(retries)) {
        const int count = DecimalValue(*retries);
        settings.vlanDetectRetries = count < 0 ? 3 : count;
    }
    if (const auto method = lookup(KEY_PING_ARP); HasText(method)) {
        const int value = DecimalValue(*method);
        settings.vlanPingArp = (value < 0 || value > 2) ? 2 : value;
    }
    if (const auto timeout = lookup(KEY_PING_MAX_TIMEOUT); HasText(timeout)) {
        const int seconds = DecimalValue(*timeout);
        settings.vlanPingMaxTimeout = (seconds < 1 || seconds > 10) ? 1 : seconds;
    }
}

int HttpTimeoutFrom(const std::optional<std::string>& value, int defaultSeconds) {
    if (!IsInteger(value)) return defaultSeconds;
    const int seconds = DecimalValue(*value);
    // 0 means an hour, negatives fall back to the default, and 1 or 2 are raised to 3.
    if (seconds == 0) return 3600;
    if (seconds < 0) return defaultSeconds;
    if (seconds < 3) return 3;
    return seconds;
}

int LogFileSizeFrom(const std::optional<std::string>& value) {
    if (!HasText(value) || !IsInteger(value)) return 5;
    return DecimalValue(*value);
}

ServerSettings LoadServerSettings(const SettingLookup& lookup) {
    ServerSettings settings;
    ApplyModeFlags(lookup(KEY_MODE_FLAGS), settings);
    ApplyVlanSettings(lookup, settings);
    settings.httpDefaultTimeout = 30;
    settings.httpDiscoveryTimeout = HttpTimeoutFrom(lookup(KEY_HTTP_DISCOVERY_TIMEOUT), 5);
    settings.httpPostureTimeout = HttpTimeoutFrom(lookup(KEY_HTTP_TIMEOUT), 120);
    settings.logFileSize = LogFileSizeFrom(lookup(KEY_LOG_FILE_SIZE));
    return settings;
}

std::optional<int> StartupLogFileSize(const std::optional<std::string>& quillonValue,
                                      const std::optional<std::string>& profileValue,
                                      const std::optional<std::string>& localValue) {
    // Precedence runs quillon, profile, local. The first value with text wins even when it is not
    // a number, which then reads as 0.
    for (const auto* value : {&quillonValue, &profileValue, &localValue})
        if (HasText(*value)) return DecimalValue(**value);
    return std::nullopt;
}
