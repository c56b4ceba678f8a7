/*
 * Checks which network changes restart discovery. Each case compares a before and after snapshot
 * of two interfaces, one of them flagged primary. DecideNetworkChange returns a three-flag
 * decision: the first flag marks a lapse (an empty snapshot), the second a change on the primary
 * interface, and the third a change seen during an IP refresh.
 */
#include "core/logic/NetworkChangeRules.h"

#include <gtest/gtest.h>

namespace {
NetworkSnapshot Snapshot(const std::string& primaryIp, const std::string& otherIp, const std::string& primary = "eth0") {
    NetworkSnapshot snapshot;
    // The fourth field is "1" only for the interface named as primary.
    snapshot["eth0"] = {"eth0", primaryIp, "10.0.0.1", primary == "eth0" ? "1" : "0"};
    snapshot["wlan0"] = {"wlan0", otherIp, "192.168.1.1", primary == "wlan0" ? "1" : "0"};
    return snapshot;
}

TEST(NetworkChangeRules, OnlyPrimaryMovesWakeDiscovery) {
    struct Case {
        const char* name;
        NetworkChangeInput input;
        NetworkChangeDecision decision;
    };
    const NetworkSnapshot before = Snapshot("10.0.0.2", "192.168.1.5");
    // Pairs the fixed before snapshot with a new one, then lets a case adjust the input flags.
    auto with = [&](NetworkSnapshot after, auto tweak) {
        NetworkChangeInput in{before, std::move(after)};
        tweak(in);
        return in;
    };
    auto none = [](NetworkChangeInput&) {};
    // A change on wlan0 alone is ignored while eth0 stays primary, but moving the primary flag
    // counts. Turning detection off or quitting suppresses everything, while a lapse is reported
    // even during a refresh.
    const Case cases[] = {
        {"non-primary address", with(Snapshot("10.0.0.2", "192.168.1.9"), none), {false, false, false}},
        {"primary address", with(Snapshot("10.0.0.3", "192.168.1.5"), none), {false, true, false}},
        {"primary moves to wireless", with(Snapshot("10.0.0.2", "192.168.1.5", "wlan0"), none), {false, true, false}},
        {"unchanged", with(before, none), {false, false, false}},
        {"detection off", with(Snapshot("10.0.0.3", "x"), [](auto& in) { in.detectionEnabled = false; }),
         {false, false, false}},
        {"during an IP refresh", with(Snapshot("10.0.0.3", "x"), [](auto& in) { in.ipRefreshInProgress = true; }),
         {false, false, true}},
        {"quitting", with(Snapshot("10.0.0.3", "x"), [](auto& in) { in.quitting = true; }), {false, false, false}},
        {"lapse", with(NetworkSnapshot{}, none), {true, false, false}},
        {"lapse during a refresh keeps the flag", with(NetworkSnapshot{}, [](auto& in) { in.ipRefreshInProgress = true; }),
         {true, false, false}},
    };
    for (const auto& c : cases) EXPECT_EQ(DecideNetworkChange(c.input), c.decision) << c.name;
}

TEST(NetworkChangeRules, WakeFromSleep) {
    // Discovery restarts on wake if any one of the three inputs is set.
    EXPECT_FALSE(WakeRestartsDiscovery(false, 0, 0));
    EXPECT_TRUE(WakeRestartsDiscovery(true, 0, 0));
    EXPECT_TRUE(WakeRestartsDiscovery(false, 1, 0));
    EXPECT_TRUE(WakeRestartsDiscovery(false, 0, 1));
}
}  // namespace
