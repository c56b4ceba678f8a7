// The VLAN detection rules as tables.
#include "sys/VlanChangeRules.h"

#include <gtest/gtest.h>

namespace {

TEST(VlanChangeRulesTest, ThresholdAndTestFollowTheMethod) {
    struct Case {
        int method, retries, failures;
        int threshold;
        VlanGatewayTest test;
    };
    // PING, ARP and unknown methods renew after retries failures. Ping then ARP allows retries
    // pings followed by retries ARP tests, so its threshold doubles. It pings while failures are
    // below retries, e.g. 2 of 3, and switches to ARP from 3; with retries 0 it starts on ARP.
    // Unknown methods such as 7 or -1 pick no test.
    const std::vector<Case> cases = {
        {VLAN_METHOD_PING, 3, 0, 3, VlanGatewayTest::Ping},
        {VLAN_METHOD_PING, 3, 5, 3, VlanGatewayTest::Ping},
        {VLAN_METHOD_ARP, 3, 0, 3, VlanGatewayTest::Arp},
        {VLAN_METHOD_PING_THEN_ARP, 3, 2, 6, VlanGatewayTest::Ping},
        {VLAN_METHOD_PING_THEN_ARP, 3, 3, 6, VlanGatewayTest::Arp},
        {VLAN_METHOD_PING_THEN_ARP, 0, 0, 0, VlanGatewayTest::Arp},
        {7, 3, 0, 3, VlanGatewayTest::None},
        {-1, 2, 0, 2, VlanGatewayTest::None},
    };
    for (const auto& entry : cases) {
        const VlanSettings settings{5, entry.retries, entry.method, 1};
        EXPECT_EQ(VlanRefreshThreshold(settings), entry.threshold) << entry.method << "/" << entry.retries;
        EXPECT_EQ(ChooseVlanGatewayTest(settings, entry.failures), entry.test) << entry.method << "/" << entry.failures;
    }
}

TEST(VlanChangeRulesTest, DecidesEachInterfaceStep) {
    struct Case {
        std::optional<std::string> mac;
        std::string gateway, address;
        int failures, threshold;
        VlanInterfaceStep step;
    };
    const std::string mac = "00:1A:2B:3C:4D:5E";
    // A missing or empty MAC, or an empty gateway, skips silently whatever the failure count. A
    // gateway or address starting with 169.254. or 0. is unusable. Otherwise, reaching the
    // threshold renews and anything below it tests, so a threshold of 0 renews at once.
    const std::vector<Case> cases = {
        {mac, "10.0.0.1", "10.0.0.5", 0, 6, VlanInterfaceStep::TestGateway},
        {mac, "10.0.0.1", "10.0.0.5", 5, 6, VlanInterfaceStep::TestGateway},
        {mac, "10.0.0.1", "10.0.0.5", 6, 6, VlanInterfaceStep::RenewLease},
        {mac, "10.0.0.1", "10.0.0.5", 0, 0, VlanInterfaceStep::RenewLease}, // retries 0: every check renews
        {mac, "", "10.0.0.5", 9, 1, VlanInterfaceStep::SkipSilently},
        {std::nullopt, "10.0.0.1", "10.0.0.5", 9, 1, VlanInterfaceStep::SkipSilently},
        {std::string(), "10.0.0.1", "10.0.0.5", 9, 1, VlanInterfaceStep::SkipSilently},
        {mac, "169.254.0.1", "10.0.0.5", 9, 1, VlanInterfaceStep::SkipUnusable},
        {mac, "10.0.0.1", "169.254.7.7", 9, 1, VlanInterfaceStep::SkipUnusable},
        {mac, "0.0.0.0", "10.0.0.5", 0, 1, VlanInterfaceStep::SkipUnusable},
        {mac, "10.0.0.1", "0.1.2.3", 0, 1, VlanInterfaceStep::SkipUnusable},
        {mac, "100.0.0.1", "10.0.0.5", 0, 1, VlanInterfaceStep::TestGateway}, // "0." only at the start
        {mac, "169.25.0.1", "10.0.0.5", 0, 1, VlanInterfaceStep::TestGateway},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(DecideVlanInterfaceStep(entry.mac, entry.gateway, entry.address, entry.failures, entry.threshold), entry.step)
            << entry.mac.value_or("(none)") << " " << entry.gateway << " " << entry.address << " " << entry.failures;
}

TEST(VlanChangeRulesTest, PingWaitsTheTimeoutForOneAnswer) {
    // ping waits -W seconds for a -c 1 reply, and the gateway is the final argument.
    EXPECT_EQ(VlanPingArguments("10.0.0.1", 3), (std::vector<std::string>{"-W", "3", "-c", "1", "10.0.0.1"}));
}

TEST(VlanChangeRulesTest, NextCheckIsArmedOnlyWhenNothingStandsInTheWay) {
    // Any of the three flags being set, or an interval of 0, leaves the next check unarmed.
    EXPECT_TRUE(ShouldArmNextVlanCheck(false, false, false, 5));
    EXPECT_FALSE(ShouldArmNextVlanCheck(true, false, false, 5));
    EXPECT_FALSE(ShouldArmNextVlanCheck(false, true, false, 5));
    EXPECT_FALSE(ShouldArmNextVlanCheck(false, false, true, 5));
    EXPECT_FALSE(ShouldArmNextVlanCheck(false, false, false, 0));
}

TEST(VlanChangeRulesTest, DiscoveryForcesItsOwnSettings) {
    // With ping then ARP and 3 retries, checks during discovery renew the lease after 6 failed
    // tests.
    EXPECT_EQ(VLAN_SETTINGS_DURING_DISCOVERY.interval, 5);
    EXPECT_EQ(VLAN_SETTINGS_DURING_DISCOVERY.retries, 3);
    EXPECT_EQ(VLAN_SETTINGS_DURING_DISCOVERY.pingArp, VLAN_METHOD_PING_THEN_ARP);
    EXPECT_EQ(VLAN_SETTINGS_DURING_DISCOVERY.pingMaxTimeout, 1);
}

} // namespace
