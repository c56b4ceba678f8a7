// leasekick MAC against a real DHCP server (dnsmasq, in its own namespace) and a real
// client on the test's side: the client is made to ask for its lease again.
#include "LeasekickLab.h"

#include <sys/stat.h>

namespace {

class LeaseRenewalTest : public ::testing::TestWithParam<DhcpClientKind> {};

TEST_P(LeaseRenewalTest, MacInAnyCaseMakesTheManagingClientRenew) {
    REQUIRE_PRIVATE_NETWORK_NAMESPACE();
    DhcpLab lab;
    lab.serveSubnet("10.40");
    lab.startClient(GetParam());
    const std::string address = lab.clientAddress();
    const int requestsBefore = lab.dhcpRequests();

    const ProgramRun run = RunProgram({LeasekickBinary(), "02:4c:4b:00:00:01"});
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.output, "Matched device: 02:4C:4B:00:00:01, Name: lk0, Gateway IP: 10.40.0.1\n");
    EXPECT_NE(run.errors.find("REFRESH IP for Mac address: 02:4c:4b:00:00:01 (lk0)"), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find("Refresh DHCP lease succeeded!"), std::string::npos) << run.errors;

    EXPECT_TRUE(WaitUntil([&] { return lab.dhcpRequests() > requestsBefore; }, 15.0)) << lab.serverLog();
    // The renewal keeps the lease.
    EXPECT_TRUE(WaitUntil([&] { return lab.clientAddress() == address; }, 10.0)) << lab.clientAddress();
}

INSTANTIATE_TEST_SUITE_P(Clients, LeaseRenewalTest, ::testing::Values(DhcpClientKind::Dhclient, DhcpClientKind::Udhcpc),
                         [](const auto& info) { return std::string(DhcpClientName(info.param)); });

TEST(LeaseRenewalWithoutClientTest, RefusedRenewalStillExitsWithZero) {
    REQUIRE_PRIVATE_NETWORK_NAMESPACE();
    // An interface no DHCP client serves: the request cannot be made, the agent still
    // sees success, and a copy outside the installed place never turns itself set-user-ID.
    TemporaryFolder folder;
    const std::string copy = folder.file("leasekick");
    ASSERT_EQ(RunProgram({"/bin/cp", LeasekickBinary(), copy}).status, 0);
    ServerNamespace server("lk9", "02:4c:4b:00:00:09", "lks9");
    const ProgramRun run = RunProgram({copy, "02:4C:4B:00:00:09"});
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.output, "Matched device: 02:4C:4B:00:00:09, Name: lk9, Gateway IP: \n");
    EXPECT_NE(run.errors.find("Refresh DHCP lease failed!"), std::string::npos) << run.errors;
    struct stat info {};
    ASSERT_EQ(::stat(copy.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07000, 0u);
}

} // namespace
