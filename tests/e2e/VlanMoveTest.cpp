// The agent recovers from a VLAN move by itself: the workstation has its address by DHCP
// from the server side, then the gateway moves to another subnet (as when the switch puts
// the port on another VLAN) while the workstation keeps its old address. The agent's VLAN
// checks fail by ping, then by ARP; after the threshold the real leasekick renews the
// lease, dnsmasq hands out an address of the new subnet, the network change starts
// discovery again and the agent finds the server at its new gateway.
#include "E2eLab.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>

namespace {

std::string Quoted(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += "  " + line + "\n";
    return text;
}

std::string ReadWord(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::string word;
    in >> word;
    return word;
}

// Ping then ARP with two retries: two failed pings, two failed ARP tests, then the renewal.
// (A check that meets the start of a discovery pass may still see the pass's defaults,
// three retries, and ping once more; the order ping, ARP, renewal stays.)
const char* kVlanSettings =
    "<key>VlanDetectInterval</key><string>5</string><key>RetryDetection</key><string>2</string>"
    "<key>PingArp</key><string>2</string><key>PingMaxTimeout</key><string>1</string>";

const char* kCase = R"(
wait_for() {
    local deadline=$((SECONDS + $1)); shift
    until "$@"; do [ "$SECONDS" -lt "$deadline" ] || return 1; sleep 0.1; done
}
lab_serve_dhcp 10.77
lab_start_dhcp_client
lab_install_leasekick
ip -o link show dev veth0 | sed -n 's/.*link\/ether \([0-9a-f:]*\).*/\1/p' > "$LAB_DIR/agent.mac"
lab_start_gardsim "$LAB_DIR/server.json"
lab_start_agent
lab_wait_log 30 "<vlanDetectPing> The ping command was successful." || echo "case: no answered check before the move"
echo "case: moving the gateway"
lab_serve_dhcp 10.78
lab_wait_log 70 "IP refreshed successfully after detecting the VLAN change" || echo "case: no renewal"
wait_for 20 sh -c 'ip -4 -o addr show dev veth0 | grep -q "inet 10.78.0."' || echo "case: no lease in the new subnet"
wait_for 20 sh -c 'grep "\"operation\":17," "$0" | grep -q "\"peer\":\"10.78.0."' "$GARDSIM_RECORD" ||
    echo "case: no status poll from the new subnet"
ip -4 -o addr show dev veth0 > "$LAB_DIR/address-after"
lab_stop_agent
)";

TEST(VlanMove, GatewayMovesAwayAndTheAgentRenewsItsLeaseIntoTheNewSubnet) {
    E2eLab lab("VlanMove");
    lab.userPreferences(kVlanSettings);
    lab.writeScenario("server.json", "gardsim", R"("status": {"loggedOutState": 1, "dynamicUrls": false})");
    ASSERT_EQ(lab.run(kCase), 0) << lab.labOutput();
    const auto failure = [&] {
        std::ifstream dnsmasq(lab.dir() / "dnsmasq.log");
        return lab.labOutput() + "\n--- dnsmasq ---\n" +
               std::string(std::istreambuf_iterator<char>(dnsmasq), std::istreambuf_iterator<char>());
    };
    std::string mac = ReadWord(lab.dir() / "agent.mac");
    std::transform(mac.begin(), mac.end(), mac.begin(), [](unsigned char c) { return std::toupper(c); });
    ASSERT_EQ(mac.size(), 17U) << failure();

    const auto log = lab.logMessages();
    // Before the move the old gateway answers the checks.
    const int answered = FindLine(log, "<vlanDetectPing> The ping command was successful.");
    ASSERT_GE(answered, 0) << Quoted(log);

    // After it: failed pings first, counted for the interface, then failed ARP tests...
    const int pingFailed = FindLine(log, "The ping command was not successful, host not reachable or timeout.", answered);
    const int firstCount = FindLine(log, "Gateway unreachable, incrementing failure count to 1 for mac address:" + mac,
                                    pingFailed);
    const int arpFailed = FindLine(log, "<vlanDetectArpWithGateway> ARP test failed. 10.77.0.1 is not present in ARP table",
                                   firstCount);
    ASSERT_TRUE(pingFailed > answered && firstCount > pingFailed && arpFailed > firstCount) << Quoted(log);
    const int secondCount = FindLine(log, "incrementing failure count to 2 for mac address:" + mac, firstCount);
    EXPECT_TRUE(secondCount > firstCount && FindLine(log, "<vlanDetectArpWithGateway>") > secondCount)
        << "two pings fail before the first ARP test\n" << Quoted(log);
    EXPECT_GT(FindLine(log, "<RunRemoveARPTool> The command of removing ARP entry('", firstCount), firstCount);

    // ...then the lease renewal through the agent's leasekick,
    const int renewal = FindLine(log, "sbin/leasekick' for Mac address(" + mac + ") return value = 0.", arpFailed);
    ASSERT_GT(renewal, arpFailed) << Quoted(log);
    const int refreshed = FindLine(log, "=> IP refreshed successfully after detecting the VLAN change!", renewal);
    EXPECT_GT(refreshed, renewal);
    EXPECT_LT(FindLine(log, "IP refresh failed after detecting the VLAN change!"), 0) << Quoted(log);

    // ...an address in the new subnet, the network change waking discovery, and discovery
    // finding the server at the new gateway.
    std::ifstream after(lab.dir() / "address-after");
    const std::string address((std::istreambuf_iterator<char>(after)), std::istreambuf_iterator<char>());
    EXPECT_NE(address.find("inet 10.78.0."), std::string::npos) << address << failure();
    const int woke = FindLine(log, "(NETWORK) => <networkChangeDetected>  Network change will wake discovery ", renewal);
    ASSERT_GT(woke, renewal) << Quoted(log);
    EXPECT_GT(FindLine(log, "GARD on layer 2 with UDP protocol for Default Gateway IP=10.78.0.1", woke), woke)
        << Quoted(log);
    EXPECT_FALSE(LinesWith(lab.recordLines(), {"\"operation\":17,", "\"peer\":\"10.78.0."}).empty()) << failure();
    // The status item: logged in, no server while the gateway was away, logged in again.
    const auto agentLines = lab.agentLines();
    const int loggedIn = FindLine(agentLines, "Logged in");
    const int lost = FindLine(agentLines, "No server found", loggedIn);
    EXPECT_TRUE(loggedIn >= 0 && lost > loggedIn && FindLine(agentLines, "Logged in", lost) > lost) << failure();

    for (const auto& line : agentLines) {
        EXPECT_EQ(line.find("Sanitizer"), std::string::npos) << failure();
        EXPECT_EQ(line.find("runtime error:"), std::string::npos) << failure();
    }
}

}  // namespace
