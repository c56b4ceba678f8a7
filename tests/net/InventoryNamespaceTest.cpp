// The inventory and the snapshot on real interfaces, checked against what `ip` shows.
#include "NetTestSupport.h"
#include "sys/NetworkInventory.h"
#include "sys/VpnState.h"

#include <algorithm>
#include <climits>
#include <sstream>

namespace {

std::vector<std::string> names(const std::vector<KepNetInterface>& records) {
    std::vector<std::string> result;
    for (const auto& r : records) result.push_back(r.m_InterfaceDeviceName);
    return result;
}

// The word after `key` in `text`, or "".
std::string wordAfter(const std::string& text, const std::string& key) {
    const auto at = text.find(key);
    if (at == std::string::npos) return {};
    std::istringstream rest(text.substr(at + key.size()));
    std::string word;
    rest >> word;
    return word;
}

std::string maskOf(int prefixLength) {
    const uint32_t mask = prefixLength == 0 ? 0 : ~uint32_t{0} << (32 - prefixLength);
    return std::to_string(mask >> 24) + "." + std::to_string((mask >> 16) & 0xFF) + "." +
           std::to_string((mask >> 8) & 0xFF) + "." + std::to_string(mask & 0xFF);
}

// What `ip` reports for one interface, in the inventory's terms.
struct IpView {
    std::string mac, ip, mask, gateway;
};
IpView ipView(const std::string& device) {
    IpView view;
    view.mac = UpperCase(wordAfter(IpOutput({"-o", "link", "show", "dev", device}), "link/ether "));
    const std::string cidr = wordAfter(IpOutput({"-o", "-4", "addr", "show", "dev", device}), "inet ");
    if (const auto slash = cidr.find('/'); slash != std::string::npos) {
        view.ip = cidr.substr(0, slash);
        view.mask = maskOf(std::stoi(cidr.substr(slash + 1)));
    }
    long bestMetric = LONG_MAX;
    std::istringstream routes(IpOutput({"-4", "route", "show", "default", "dev", device}));
    for (std::string line; std::getline(routes, line);) {
        const std::string metric = wordAfter(line, "metric ");
        const long value = metric.empty() ? 0 : std::stol(metric);
        if (value < bestMetric) {
            bestMetric = value;
            view.gateway = wordAfter(line, "via ");
        }
    }
    return view;
}

// Interface names in the kernel's index order, as `ip -o link` lists them.
std::vector<std::string> linksInIndexOrder() {
    std::vector<std::string> result;
    std::istringstream lines(IpOutput({"-o", "link", "show"}));
    for (std::string line; std::getline(lines, line);) {
        std::string name = wordAfter(line, ": ");
        name = name.substr(0, name.find_first_of("@:"));
        if (name != "lo") result.push_back(name);
    }
    return result;
}

class InventoryNamespaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_PRIVATE_NETWORK_NAMESPACE();
        RecordVpnConnection(VpnConnection{});
        // na0: Ethernet with a default route of metric 200.
        links_.addEthernet("na0");
        links_.setUp("na0");
        Ip({"addr", "add", "10.10.1.2/24", "dev", "na0"});
        Ip({"route", "add", "default", "via", "10.10.1.1", "dev", "na0", "metric", "200"});
        // nb0/nb1: both ends up; nb0 holds the lowest default route, nb1 an address only.
        links_.addVethPair("nb0", "nb1");
        links_.setUp("nb0");
        links_.setUp("nb1");
        Ip({"addr", "add", "10.10.2.2/24", "dev", "nb0"});
        Ip({"addr", "add", "10.10.2.3/24", "dev", "nb0"});
        Ip({"route", "add", "default", "via", "10.10.2.1", "dev", "nb0", "metric", "100"});
        Ip({"addr", "add", "10.10.3.2/16", "dev", "nb1"});
        // nc0: up but its peer is down, so it has no carrier.
        links_.addVethPair("nc0", "nc1");
        links_.setUp("nc0");
        Ip({"addr", "add", "10.10.4.2/24", "dev", "nc0"});
        // nt0: a tun device nobody holds open (when this user may create one).
        hasTun_ = links_.addIdleTun("nt0");
        if (hasTun_) links_.setUp("nt0");
    }

    NamespaceLinks links_;
    bool hasTun_ = false;
};

TEST_F(InventoryNamespaceTest, ModesAndServiceOrderFollowRoutesAndLinkState) {
    EXPECT_EQ(names(GetAllNetworkInterfaceInfo(0)), (std::vector<std::string>{"nb0", "na0"}));
    EXPECT_EQ(names(GetAllNetworkInterfaceInfo(1)), (std::vector<std::string>{"nb0", "na0", "nb1"}));
    EXPECT_TRUE(GetAllNetworkInterfaceInfo(7).empty());

    // Mode 2: the default-route interfaces by metric, then every other link by index.
    std::vector<std::string> expected = {"nb0", "na0"};
    for (const auto& name : linksInIndexOrder())
        if (name != "nb0" && name != "na0") expected.push_back(name);
    EXPECT_EQ(names(GetAllNetworkInterfaceInfo(2)), expected);
}

TEST_F(InventoryNamespaceTest, RecordsMatchWhatIpShows) {
    const auto records = GetAllNetworkInterfaceInfo(2);
    ASSERT_FALSE(records.empty());
    for (const auto& record : records) {
        SCOPED_TRACE(record.description());
        const IpView view = ipView(record.m_InterfaceDeviceName);
        EXPECT_EQ(record.m_InterfaceServiceID, record.m_InterfaceDeviceName);
        EXPECT_EQ(record.m_InterfaceIP, view.ip);
        EXPECT_EQ(record.m_InterfaceNetMask, view.mask);
        EXPECT_EQ(record.m_InterfaceGatewayIP, view.gateway);
        if (view.mac.empty())
            EXPECT_FALSE(record.m_InterfaceMacAddress);
        else
            EXPECT_EQ(record.m_InterfaceMacAddress, view.mac);
        EXPECT_EQ(record.m_InterfaceDeviceType, view.mac.empty() ? "none" : "Ethernet");
    }
    const auto find = [&](const std::string& name) {
        return *std::find_if(records.begin(), records.end(),
                             [&](const KepNetInterface& r) { return r.m_InterfaceDeviceName == name; });
    };
    EXPECT_EQ(find("nb0").m_InterfaceIP, "10.10.2.2"); // the first of its two addresses
    EXPECT_EQ(find("nb0").m_InterfaceHardware, "veth");
    EXPECT_TRUE(find("nb1").m_FlagActive);
    EXPECT_FALSE(find("nc0").m_FlagActive);
    if (hasTun_) {
        EXPECT_EQ(find("nt0").m_InterfaceHardware, "tun");
        EXPECT_FALSE(find("nt0").m_FlagActive);
    }

    MacAddressMap macs;
    ASSERT_TRUE(GetMacAddressList(macs));
    EXPECT_EQ(macs.at("nb1"), ipView("nb1").mac);
    EXPECT_EQ(macs.count("nt0"), 0u);
    EXPECT_EQ(macs.count("lo"), 0u);
    // The first MAC ever found is kept for the VPN pseudo-interface, whatever comes later.
    const auto saved = SavedMacAddress();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->size(), 17u);
    links_.addVethPair("nd0", "nd1");
    ASSERT_TRUE(GetMacAddressList(macs));
    EXPECT_EQ(macs.at("nd0"), ipView("nd0").mac);
    EXPECT_EQ(SavedMacAddress(), saved);
}

TEST_F(InventoryNamespaceTest, SnapshotFollowsThePrimaryDefaultRoute) {
    const auto first = ReadNetworkSnapshot();
    ASSERT_TRUE(first);
    ASSERT_TRUE(first->primary);
    EXPECT_EQ(first->primary->interfaceName, "nb0");
    EXPECT_EQ(first->primary->ip, "10.10.2.2");
    EXPECT_EQ(first->primary->gatewayIP, "10.10.2.1");
    EXPECT_EQ(first->snapshot.at("nb0"), (NetworkSnapshotEntry{"nb0", "10.10.2.2", "10.10.2.1", "1"}));
    EXPECT_EQ(first->snapshot.at("na0"), (NetworkSnapshotEntry{"na0", "10.10.1.2", "10.10.1.1", "0"}));
    EXPECT_EQ(first->snapshot.at("nb1"), (NetworkSnapshotEntry{"nb1", "10.10.3.2", "", "0"}));
    EXPECT_EQ(first->snapshot.count("nt0"), 0u); // no address

    // Another interface's address changes: a new snapshot, the same primary.
    Ip({"addr", "del", "10.10.3.2/16", "dev", "nb1"});
    Ip({"addr", "add", "10.10.3.3/16", "dev", "nb1"});
    const auto second = ReadNetworkSnapshot();
    ASSERT_TRUE(second);
    EXPECT_NE(second->snapshot, first->snapshot);
    EXPECT_FALSE(PrimaryInterfaceChanged(first->snapshot, second->snapshot));

    // nb0's default route falls behind na0's: the primary moves.
    Ip({"route", "del", "default", "via", "10.10.2.1", "dev", "nb0", "metric", "100"});
    Ip({"route", "add", "default", "via", "10.10.2.1", "dev", "nb0", "metric", "300"});
    const auto third = ReadNetworkSnapshot();
    ASSERT_TRUE(third);
    EXPECT_EQ(third->primary->interfaceName, "na0");
    EXPECT_TRUE(PrimaryInterfaceChanged(second->snapshot, third->snapshot));
    EXPECT_EQ(names(GetAllNetworkInterfaceInfo(0)), (std::vector<std::string>{"na0", "nb0"}));
}

} // namespace
