// The ARP lookup and the probe against the namespace's real neighbour table.
#include "NetTestSupport.h"
#include "sys/Arp.h"

namespace {

class ArpNamespaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_PRIVATE_NETWORK_NAMESPACE();
        links_.addVethPair("ar0", "ar1");
        links_.setUp("ar0");
        links_.setUp("ar1");
        Ip({"addr", "add", "10.30.0.2/24", "dev", "ar0"});
        // Flushing every IPv4 neighbour in every state leaves the table empty. The first lookup
        // assertion depends on this to get -1.
        Ip({"-4", "neigh", "flush", "all", "nud", "all"});
    }

    NamespaceLinks links_;
};

// The lookup has three answers: -1 for an empty table or unreadable text, 1 for an entry with a
// link-layer address, and 0 for an entry without one or an address missing from a non-empty table.
TEST_F(ArpNamespaceTest, LookupReportsResolvedUnresolvedAbsentAndEmpty) {
    ASSERT_EQ(IpOutput({"-4", "neigh", "show"}), "");
    EXPECT_EQ(findIPInArpTable("10.30.0.9"), -1);

    Ip({"neigh", "add", "10.30.0.9", "lladdr", "00:11:22:33:44:55", "dev", "ar0", "nud", "permanent"});
    Ip({"neigh", "add", "10.30.0.8", "dev", "ar0", "nud", "incomplete"});
    // These two checks confirm that the kernel stored one entry with and one without lladdr before
    // the lookup is judged.
    ASSERT_NE(IpOutput({"neigh", "show", "10.30.0.9"}).find("lladdr 00:11:22:33:44:55 PERMANENT"), std::string::npos);
    ASSERT_EQ(IpOutput({"neigh", "show", "10.30.0.8"}).find("lladdr"), std::string::npos);

    EXPECT_EQ(findIPInArpTable("10.30.0.9"), 1);
    EXPECT_EQ(findIPInArpTable("10.30.0.8"), 0);
    EXPECT_EQ(findIPInArpTable("10.30.0.7"), 0);
    EXPECT_EQ(findIPInArpTable("no address"), -1);
}

// Sending to an unused address on ar0's subnet makes the kernel add an entry without lladdr. The
// lookup must then answer 0 for it.
TEST_F(ArpNamespaceTest, ProbeMakesTheKernelLookForTheAddress) {
    // Nobody holds 10.30.0.20: the datagram leaves, and the kernel's question stays open.
    EXPECT_TRUE(UseUDPtoGetArpEntry("10.30.0.20"));
    const std::string shown = IpOutput({"neigh", "show", "10.30.0.20"});
    EXPECT_NE(shown.find("10.30.0.20 dev ar0"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("lladdr"), std::string::npos) << shown;
    EXPECT_EQ(findIPInArpTable("10.30.0.20"), 0);

    // No route at all: the datagram cannot leave.
    EXPECT_FALSE(UseUDPtoGetArpEntry("192.0.2.1"));
}

} // namespace
