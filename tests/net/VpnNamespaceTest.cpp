// VPN detection: tunnels in the namespace and the IPsec client's program under a sysroot.
#include "NetTestSupport.h"
#include "sys/NetworkInventory.h"
#include "sys/Vpn.h"
#include "sys/VpnState.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/if_tun.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

void writeText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A sysroot whose IPsec client program notes that it ran, prints output.txt and exits
// with the status in status.txt.
class IpsecClientSysroot {
public:
    IpsecClientSysroot() {
        char pattern[] = "/tmp/kep-vpn-XXXXXX";
        root_ = ::mkdtemp(pattern);
        fs::create_directories(root_ / "usr/local/bin");
        const fs::path program = root_ / "usr/local/bin/vpnclient";
        writeText(program, "#!/bin/sh\nhere=$(dirname \"$0\")\necho \"$@\" > \"$here/ran\"\n"
                           "cat \"$here/output.txt\"\nexit $(cat \"$here/status.txt\")\n");
        fs::permissions(program, fs::perms::owner_all);
        ::setenv("KEPAGENT_SYSROOT", root_.c_str(), 1);
    }
    ~IpsecClientSysroot() {
        ::unsetenv("KEPAGENT_SYSROOT");
        fs::remove_all(root_);
    }
    void installApplication() { fs::create_directories(root_ / "Applications/VPNClient.app"); }
    void answer(const std::string& output, int status) {
        writeText(root_ / "usr/local/bin/output.txt", output);
        writeText(root_ / "usr/local/bin/status.txt", std::to_string(status));
        fs::remove(ranMarker());
    }
    fs::path ranMarker() const { return root_ / "usr/local/bin/ran"; }
    void removeProgram() { fs::remove(root_ / "usr/local/bin/vpnclient"); }

private:
    fs::path root_;
};

const std::string kConnected = "Status\nVPN tunnel information.\nClient address: 10.0.0.5\nServer address: 192.0.2.7\n";

TEST(VpnClientTest, ClientReportsAddressOnlyWithMarkerAndPositiveStatus) {
    IpsecClientSysroot sysroot;
    sysroot.answer(kConnected, 3);
    EXPECT_FALSE(isOrvaneIPSECConnectionEstablished()); // no application installed
    EXPECT_FALSE(fs::exists(sysroot.ranMarker()));

    sysroot.installApplication();
    RecordVpnConnection(VpnConnection{});
    EXPECT_TRUE(isOrvaneIPSECConnectionEstablished());
    std::ifstream ran(sysroot.ranMarker());
    std::string argument;
    std::getline(ran, argument);
    EXPECT_EQ(argument, "stat");
    EXPECT_EQ(CurrentVpnConnection().name, "orvaneIpSec");
    EXPECT_EQ(CurrentVpnConnection().ipAddress, "10.0.0.5");

    sysroot.answer(kConnected, 0); // exit status 0 is the client's failure
    EXPECT_FALSE(isOrvaneIPSECConnectionEstablished());

    sysroot.answer("VPN tunnel information\nno address line\n", 1);
    RecordVpnConnection(VpnConnection{std::string("previous"), std::string("10.9.9.9")});
    EXPECT_TRUE(isOrvaneIPSECConnectionEstablished());
    EXPECT_EQ(CurrentVpnConnection().ipAddress, "10.9.9.9"); // left as it was

    sysroot.answer("Not connected\n", 1);
    EXPECT_FALSE(isOrvaneIPSECConnectionEstablished());

    std::string output = "stale";
    sysroot.removeProgram();
    EXPECT_FALSE(RunVPNClientCmdLine("stat", output));
}

// A tun device held open by the test, so the kernel reports it running.
class OpenTun {
public:
    explicit OpenTun(const std::string& name) {
        descriptor_ = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
        if (descriptor_ < 0) return;
        ifreq request{};
        request.ifr_flags = IFF_TUN | IFF_NO_PI;
        name.copy(request.ifr_name, IFNAMSIZ - 1);
        if (::ioctl(descriptor_, TUNSETIFF, &request) != 0) close();
    }
    ~OpenTun() { close(); }
    bool ok() const { return descriptor_ >= 0; }
    void close() {
        if (descriptor_ >= 0) ::close(descriptor_);
        descriptor_ = -1;
    }

private:
    int descriptor_ = -1;
};

TEST(VpnTunnelTest, RunningTunnelIsTheVpnAndFeedsThePseudoInterface) {
    REQUIRE_PRIVATE_NETWORK_NAMESPACE();
    IpsecClientSysroot sysroot; // the client would claim a connection if it were asked
    sysroot.installApplication();
    sysroot.answer(kConnected, 3);

    NamespaceLinks links;
    links.addVethPair("ve0", "ve1"); // gives the process a MAC to lend the VPN
    // A tunnel that is up but not running comes first and must be passed over.
    if (!links.addIdleTun("utunidle")) GTEST_SKIP() << "this user may not create tun devices (/dev/net/tun)";
    links.setUp("utunidle");
    OpenTun tunnel("tunvpn0");
    ASSERT_TRUE(tunnel.ok());
    links.setUp("tunvpn0");
    Ip({"addr", "add", "10.20.0.2/24", "dev", "tunvpn0"});
    ASSERT_TRUE(WaitUntil([] { return IpOutput({"link", "show", "tunvpn0"}).find("LOWER_UP") != std::string::npos; }));

    ASSERT_TRUE(WaitUntil([] { return isVPNConnectionEstablished(); }));
    EXPECT_FALSE(fs::exists(sysroot.ranMarker())); // a tunnel answers first
    EXPECT_EQ(CurrentVpnConnection().name, "tunvpn0");
    EXPECT_EQ(CurrentVpnConnection().ipAddress, "10.20.0.2");

    const auto listed = GetAllNetworkInterfaceInfo(0);
    ASSERT_FALSE(listed.empty());
    EXPECT_EQ(listed.back().m_InterfaceDeviceName, "tunvpn0");
    EXPECT_EQ(listed.back().m_InterfaceIP, "10.20.0.2");
    EXPECT_EQ(listed.back().m_InterfaceMacAddress, SavedMacAddress());

    // Without an address the tunnel still counts, and no pseudo-interface is listed.
    Ip({"addr", "flush", "dev", "tunvpn0"});
    EXPECT_TRUE(isVPNConnectionEstablished());
    EXPECT_EQ(CurrentVpnConnection().ipAddress, std::nullopt);
    EXPECT_TRUE(GetAllNetworkInterfaceInfo(5).empty());

    // The tunnel goes; the client answers with status 0: no VPN, the name stays.
    tunnel.close();
    sysroot.answer(kConnected, 0);
    RecordVpnConnection(VpnConnection{std::string("tunvpn0"), std::string("10.20.0.2")});
    EXPECT_FALSE(isVPNConnectionEstablished());
    EXPECT_EQ(CurrentVpnConnection().name, "tunvpn0");
    EXPECT_EQ(CurrentVpnConnection().ipAddress, std::nullopt);
}

} // namespace
