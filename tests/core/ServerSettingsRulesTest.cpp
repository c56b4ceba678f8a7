/*
 * Checks how server settings are read from a key lookup: which values are kept, which fall back to
 * defaults, and how the parsing helpers treat missing, empty, non-numeric and out-of-range text.
 * Tests feed a key map through Load into LoadServerSettings, or call a helper directly.
 */
#include "core/logic/ServerSettingsRules.h"

#include <gtest/gtest.h>

#include <map>

namespace {
using Values = std::map<std::string, std::string>;

// Turns a map into the lookup LoadServerSettings expects. An absent key yields nullopt, which
// these tests keep distinct from a key set to an empty string.
ServerSettings Load(const Values& values) {
    return LoadServerSettings([&](std::string_view key) -> std::optional<std::string> {
        const auto it = values.find(std::string(key));
        if (it == values.end()) return std::nullopt;
        return it->second;
    });
}

struct ModeCase {
    std::optional<std::string> value;
    bool udp;
    bool detect;
};

// Per the table, bit 0 turns UDP discovery off and bit 1 turns change detection on. Missing, empty
// or non-numeric text keeps both on, and leading spaces are skipped, so " 3" acts as 3.
TEST(ServerSettingsRules, ModeFlagsBits) {
    const ModeCase cases[] = {
        {std::nullopt, true, true}, {"0", true, false}, {"1", false, false}, {"2", true, true},
        {"3", false, true},         {"abc", true, true}, {"", true, true},    {" 3", false, true},
    };
    for (const auto& c : cases) {
        Values values;
        if (c.value) values["ModeFlags"] = *c.value;
        const ServerSettings s = Load(values);
        EXPECT_EQ(s.udpDiscoveryAllowed, c.udp) << c.value.value_or("<missing>");
        EXPECT_EQ(s.networkChangeDetectEnabled, c.detect) << c.value.value_or("<missing>");
    }
}

struct VlanCase {
    Values values;
    int interval, retries, method, timeout;
};

// Defaults are interval 5, retries 3, method 2, timeout 1. An interval that parses to 0 keeps the
// other keys at their defaults even when they are valid. Interval 2 or -8, PingArp 7 or -1,
// timeout 11 or 0 and retries -1 all fall back.
TEST(ServerSettingsRules, VlanKeysClampAndIntervalZeroLeavesDefaults) {
    const VlanCase cases[] = {
        {{}, 5, 3, 2, 1},
        {{{"VlanDetectInterval", "0"}, {"RetryDetection", "7"}, {"PingArp", "0"}, {"PingMaxTimeout", "4"}}, 0, 3, 2, 1},
        {{{"VlanDetectInterval", "2"}}, 5, 3, 2, 1},
        {{{"VlanDetectInterval", "-8"}}, 5, 3, 2, 1},
        {{{"VlanDetectInterval", "12"}}, 12, 3, 2, 1},
        {{{"PingArp", "7"}, {"PingMaxTimeout", "11"}, {"RetryDetection", "-1"}}, 5, 3, 2, 1},
        {{{"PingArp", "1"}, {"PingMaxTimeout", "10"}, {"RetryDetection", "0"}}, 5, 0, 1, 10},
        {{{"PingArp", "-1"}, {"PingMaxTimeout", "0"}}, 5, 3, 2, 1},
        {{{"VlanDetectInterval", "abc"}}, 0, 3, 2, 1},  // any non-empty value is read as a number
    };
    for (const auto& c : cases) {
        const ServerSettings s = Load(c.values);
        EXPECT_EQ(s.vlanDetectInterval, c.interval);
        EXPECT_EQ(s.vlanDetectRetries, c.retries);
        EXPECT_EQ(s.vlanPingArp, c.method);
        EXPECT_EQ(s.vlanPingMaxTimeout, c.timeout);
    }
}

// The fallback here is 5. A value of 0 maps to 3600, values 1 to 3 become 3, and negative, empty
// or non-numeric text gives the fallback. Through Load, a bad HttpTimeout leaves the posture
// timeout at 120.
TEST(ServerSettingsRules, HttpTimeouts) {
    const std::pair<std::optional<std::string>, int> discovery[] = {
        {std::nullopt, 5}, {"0", 3600}, {"1", 3}, {"2", 3}, {"3", 3}, {"-4", 5}, {"abc", 5}, {"40", 40}, {"", 5},
    };
    for (const auto& [value, expected] : discovery) EXPECT_EQ(HttpTimeoutFrom(value, 5), expected) << value.value_or("-");
    const ServerSettings s = Load({{"HttpDiscoveryTimeout", "0"}, {"HttpTimeout", "-3"}});
    EXPECT_EQ(s.httpDiscoveryTimeout, 3600);
    EXPECT_EQ(s.httpPostureTimeout, 120);
    EXPECT_EQ(s.httpDefaultTimeout, 30);
    EXPECT_EQ(Load({{"HttpTimeout", "1"}}).httpPostureTimeout, 3);
}

TEST(ServerSettingsRules, LogFileSize) {
    EXPECT_EQ(Load({}).logFileSize, 5);
    EXPECT_EQ(Load({{"LogFileSize", ""}}).logFileSize, 5);
    EXPECT_EQ(Load({{"LogFileSize", "x9"}}).logFileSize, 5);
    EXPECT_EQ(Load({{"LogFileSize", "12"}}).logFileSize, 12);
    // The first argument that is present and non-empty wins; when none is, the result is nullopt.
    EXPECT_EQ(StartupLogFileSize(std::nullopt, std::string(""), std::string("8")), 8);
    EXPECT_EQ(StartupLogFileSize(std::string("2"), std::string("9"), std::string("8")), 2);
    EXPECT_EQ(StartupLogFileSize(std::nullopt, std::nullopt, std::nullopt), std::nullopt);
}

TEST(ServerSettingsRules, PairFallsBackToLocalWhenMissingOrEmpty) {
    EXPECT_EQ(PairValue(std::string("a"), std::string("b")), "a");
    EXPECT_EQ(PairValue(std::string(""), std::string("b")), "b");
    EXPECT_EQ(PairValue(std::nullopt, std::string("b")), "b");
    EXPECT_EQ(PairValue(std::nullopt, std::nullopt), std::nullopt);
}

// Spaces and a sign are accepted, parsing stops at the first non-digit, and overflow saturates at
// the int limits.
TEST(ServerSettingsRules, DecimalValueIsAtoiLike) {
    EXPECT_EQ(DecimalValue("  -5x"), -5);
    EXPECT_EQ(DecimalValue("abc"), 0);
    EXPECT_EQ(DecimalValue("+7"), 7);
    EXPECT_EQ(DecimalValue("99999999999999"), 2147483647);
    EXPECT_EQ(DecimalValue("-99999999999999"), -2147483647 - 1);
}
}  // namespace
