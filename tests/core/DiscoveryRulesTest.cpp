/*
 * Checks the discovery rules. They cover which targets are tried and in what order, the kind,
 * layer and port of each target, and the backoff between failed passes. The interface and
 * responder tests check which answers and local addresses discovery accepts.
 */
#include "core/logic/AgentConstants.h"
#include "core/logic/DiscoveryRules.h"

#include <gtest/gtest.h>

namespace {
// Reads the target list from the back, because the last entry is the first one tried.
std::vector<std::string> TriedOrder(const std::vector<DiscoveryTarget>& targets) {
    std::vector<std::string> order;
    for (auto it = targets.rbegin(); it != targets.rend(); ++it) order.push_back(it->host + "/" + it->type);
    return order;
}

// The entry with an empty host is skipped, and old-c, which has no stored type, comes out as type
// 2.
const std::vector<PreviousServer> kPrevious = {{"old-a", "3"}, {"", "2"}, {"old-b", "2"}, {"old-c", std::nullopt}};

TEST(DiscoveryRules, HttpsTriesHostsThenGatewayThenPreviousInStoredOrder) {
    // Under HTTPS only h1 and h2 are used here, even though h3 is given.
    const auto targets = CollectTargets(KEP_PING_TYPE_HTTPS, kPrevious, "10.0.0.1", {"h1", "h2", "h3"});
    EXPECT_EQ(TriedOrder(targets), (std::vector<std::string>{"h1/H", "h2/H", "10.0.0.1/G", "old-a/3", "old-b/2",
                                                             "old-c/2"}));
}

TEST(DiscoveryRules, DiscoveryHostChoicePerProtocol) {
    struct Case {
        int protocol;
        DiscoveryHosts hosts;
        std::vector<std::string> tried;
    };
    // HTTPS uses h3 only when h2 matches h1 ignoring case, and drops h3 when it matches h1. HTTP
    // takes h3 when h2 is empty. UDP uses h1 alone.
    const Case cases[] = {
        {KEP_PING_TYPE_HTTPS, {"h1", "H1", "h3"}, {"h1/H", "h3/H"}},       // h2 equals h1 ignoring case
        {KEP_PING_TYPE_HTTPS, {"h1", "", "H1"}, {"h1/H"}},                 // h3 equals h1
        {KEP_PING_TYPE_HTTPS, {"h1", "h2", "h3"}, {"h1/H", "h2/H"}},
        {KEP_PING_TYPE_HTTP, {"h1", "H1", "h3"}, {"h1/H", "H1/H"}},        // no comparison over HTTP
        {KEP_PING_TYPE_HTTP, {"h1", "", "h3"}, {"h1/H", "h3/H"}},
        {KEP_PING_TYPE_UDP, {"h1", "h2", "h3"}, {"h1/H"}},
        {KEP_PING_TYPE_HTTPS, {"", "h2", "h3"}, {}},                       // an empty h1 ends the list
    };
    for (const auto& c : cases)
        EXPECT_EQ(TriedOrder(CollectTargets(c.protocol, std::nullopt, "", c.hosts)), c.tried) << c.protocol;
}

TEST(DiscoveryRules, PreviousServersOnlyForUdpAndHttps) {
    // HTTP adds only the gateway. UDP adds the gateway plus the three previous servers that have a
    // host. An empty gateway adds nothing.
    EXPECT_EQ(CollectTargets(KEP_PING_TYPE_HTTP, kPrevious, "gw", {}).size(), 1U);
    EXPECT_EQ(CollectTargets(KEP_PING_TYPE_UDP, kPrevious, "gw", {}).size(), 4U);
    EXPECT_TRUE(CollectTargets(KEP_PING_TYPE_UDP, std::vector<PreviousServer>{}, "", {}).empty());
}

TEST(DiscoveryRules, TargetKindsAndLayers) {
    EXPECT_STREQ(GetTargetType("G"), "Default Gateway");
    EXPECT_STREQ(GetTargetType("H"), "Discovery Host");
    EXPECT_STREQ(GetTargetType("3"), "Previous Server");
    EXPECT_STREQ(GetTargetType("x"), "Unknown");
    EXPECT_EQ(TargetLayer("G"), 2);
    EXPECT_EQ(TargetLayer("H"), 3);
    EXPECT_EQ(TargetLayer("3"), 3);
    EXPECT_EQ(TargetLayer("?"), 0);
}

TEST(DiscoveryRules, PortChoice) {
    struct Case {
        bool quillon;
        int protocol, layer;
        uint16_t port;
    };
    const Case cases[] = {
        {false, KEP_PING_TYPE_UDP, 3, 8906},  {false, KEP_PING_TYPE_UDP, 2, 8905}, {false, KEP_PING_TYPE_UDP, 0, 8905},
        {true, KEP_PING_TYPE_UDP, 3, 8905},   {false, KEP_PING_TYPE_HTTPS, 3, 8905},
        {false, KEP_PING_TYPE_HTTP, 3, 8905},
    };
    for (const auto& c : cases) EXPECT_EQ(CurrentUsingPort(c.quillon, c.protocol, c.layer), c.port);
}

// Feeds each result's interval and count back into the next call, as consecutive failed passes
// would.
std::vector<double> FailedPassIntervals(bool detection, int passes) {
    std::vector<double> intervals;
    BackoffInput input;
    input.networkChangeDetectEnabled = detection;
    for (int i = 0; i < passes; ++i) {
        const BackoffResult next = NextDiscoveryInterval(input);
        intervals.push_back(next.interval);
        input.interval = next.interval;
        input.discoveryCount = next.discoveryCount;
    }
    return intervals;
}

TEST(DiscoveryRules, BackoffWithDetectionOffCycles) {
    // Five passes stay at 5. Each later pass is 1.5 times longer, and after five of these growths
    // the cycle starts again at 5.
    EXPECT_EQ(FailedPassIntervals(false, 12),
              (std::vector<double>{5, 5, 5, 5, 5, 7.5, 11.25, 16.875, 25.3125, 37.96875, 5, 7.5}));
}

// With detection on, there is no cycling. The interval grows until it first passes 1800, then
// stays there.
TEST(DiscoveryRules, BackoffWithDetectionOnStopsAboveHalfAnHour) {
    const auto intervals = FailedPassIntervals(true, 30);
    EXPECT_EQ(intervals[5], 7.5);
    EXPECT_NEAR(intervals[19], 2189.0, 1.0);  // 5 × 1.5^15, the first value above 1800
    EXPECT_LT(intervals[18], 1800.0);
    EXPECT_EQ(intervals[29], intervals[19]);
}

TEST(DiscoveryRules, BackoffResetsOnServerOrWakeUp) {
    // The interval goes back to 5 in every variant. The count comes back as 0 in the first case
    // and as 10 in the three others.
    EXPECT_EQ(NextDiscoveryInterval({true, 0, false, 0, 9, true, 100}), (BackoffResult{5.0, 0}));
    for (BackoffInput variant : {BackoffInput{false, 2, false, 0, 9, true, 100}, BackoffInput{false, 0, true, 0, 9, true, 100},
                                 BackoffInput{false, 0, false, 1, 9, true, 100}})
        EXPECT_EQ(NextDiscoveryInterval(variant), (BackoffResult{5.0, 10}));
}

TEST(DiscoveryRules, HttpDiscoveryInterfaceFilter) {
    EXPECT_TRUE(IsUsableForHttpDiscovery("10.0.0.1", "10.0.0.2"));
    EXPECT_FALSE(IsUsableForHttpDiscovery("", "10.0.0.2"));
    // 169.254/16 is the link-local range, so an interface holding such an address is not used.
    EXPECT_FALSE(IsUsableForHttpDiscovery("10.0.0.1", "169.254.3.4"));
    EXPECT_FALSE(IsUsableForHttpDiscovery("0.0.0.0", "10.0.0.2"));
    EXPECT_TRUE(IsUsableForHttpDiscovery("10.0.0.1", "100.0.0.2"));  // "0." only as a prefix
}

TEST(DiscoveryRules, ResponderCheck) {
    const std::optional<std::vector<uint8_t>> responder = std::vector<uint8_t>{10, 0, 0, 2};
    EXPECT_TRUE(ResponderMatchesInterface(responder, "10.0.0.2"));
    EXPECT_FALSE(ResponderMatchesInterface(responder, "10.0.0.3"));
    EXPECT_FALSE(ResponderMatchesInterface(std::nullopt, "10.0.0.2"));
    // The responder must have exactly four bytes that match the dotted address, so a three-byte
    // value never matches.
    EXPECT_FALSE(ResponderMatchesInterface(std::vector<uint8_t>{10, 0, 0}, "10.0.0.2"));
    EXPECT_EQ(ResponderText(responder), "10.0.0.2");
    // Only false with true gives layer 3. The other combinations shown give 2.
    EXPECT_EQ(LayerFromAnswer(true, true), 2);
    EXPECT_EQ(LayerFromAnswer(false, true), 3);
    EXPECT_EQ(LayerFromAnswer(false, false), 2);
}
}  // namespace
