// The agent against gardsim in a private network: discovery over each protocol, the
// layer-2 responder check, status polling, rediscovery, re-key, a server that goes away
// and a change of the agent's own address. Every case runs in real time.
#include "E2eLab.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {
// A status fragment that the cases using it expect to end with a logged-in agent.
const std::string kLoggedIn = R"("status": {"loggedOutState": 1, "dynamicUrls": false})";
// The lab script prefix starts the simulator on the written scenario, then the agent. Callers
// append how long to run and the stop command.
const char* kRunAgent = "lab_start_gardsim \"$LAB_DIR/server.json\"\nlab_start_agent\n";

// Indents each line for failure messages, so a whole log reads as one quoted block.
std::string Quoted(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += "  " + line + "\n";
    return text;
}

// Returns the records of VESK UDP requests with the given operation. The trailing comma stops
// operation 3 from also matching 31 or 300.
std::vector<std::string> VeskRequests(const E2eLab& lab, int operation) {
    return LinesWith(lab.recordLines(), {"\"protocol\":\"vesk-udp\"", "\"operation\":" + std::to_string(operation) + ","});
}

class EndToEnd : public ::testing::Test {
protected:
    E2eLab lab{::testing::UnitTest::GetInstance()->current_test_info()->name()};
    // User preferences are written before every case, ahead of any scenario or run.
    void SetUp() override { lab.userPreferences(); }
    // Whatever the case checked, the agent must not have tripped the sanitizers.
    void TearDown() override {
        // Each agent line is checked for both markers, and the full lab output is attached to any
        // failure.
        for (const auto& line : lab.agentLines()) {
            EXPECT_EQ(line.find("Sanitizer"), std::string::npos) << lab.labOutput();
            EXPECT_EQ(line.find("runtime error:"), std::string::npos) << lab.labOutput();
        }
    }
};

TEST_F(EndToEnd, GatewayDiscoveryOverUdpThenStatusEveryFiveSeconds) {
    lab.writeScenario("server.json", "gardsim", kLoggedIn);
    // Runs for 23 seconds, so at least three status polls fall within the run.
    ASSERT_EQ(lab.run(std::string(kRunAgent) + "sleep 23\nlab_stop_agent"), 0) << lab.labOutput();

    const auto log = lab.logMessages();
    // Start-up in its order: the version line, the icons, then the four threads.
    const int version = FindLine(log, "(MAIN) - <init> Orvane Zel Agent Version - [4.9.5.3].");
    // Each search is handed the previous hit as its start, so these lines must appear in this
    // order.
    const int status = FindLine(log, "=== START VESK STATUS QUERY THREAD ===", version);
    const int discovery = FindLine(log, "=== START VESK DISCOVERY QUERY THREAD ===", status);
    const int vlan = FindLine(log, "=== START VLAN CHANGE DETECTION THREAD ===", discovery);
    const int network = FindLine(log, "=== START NETWORK CHANGE DETECTION THREAD ===", vlan);
    EXPECT_GE(FindLine(log, "(MAIN) - Icon count=", version), 0);
    EXPECT_TRUE(version >= 0 && status > version && discovery > status && vlan > discovery && network > vlan)
        << Quoted(log);

    EXPECT_GE(FindLine(log, "[DISCOVERY TARGET]  GARD on layer 2 with UDP protocol for Default Gateway IP=10.77.0.1"), 0);
    EXPECT_GE(FindLine(log, "L2, The current NIC's IP matches the V2 Responder IP - Current NIC: 10.77.0.2, responder "
                            "IP: 10.77.0.2"),
              0)
        << Quoted(log);
    // The headless shell printed a status line holding both icon 0 and the logged-in text.
    EXPECT_FALSE(LinesWith(lab.agentLines(), {"status icon=0", "Logged in"}).empty()) << lab.labOutput();

    const auto discoveryRequests = VeskRequests(lab, 3);
    ASSERT_FALSE(discoveryRequests.empty()) << lab.labOutput();
    // In the first discovery record, local is the simulator's address and port, and peer is the
    // agent's address with any port.
    EXPECT_NE(discoveryRequests.front().find("\"local\":\"10.77.0.1:8905\""), std::string::npos);
    EXPECT_NE(discoveryRequests.front().find("\"peer\":\"10.77.0.2:"), std::string::npos);

    const auto polls = VeskRequests(lab, 17);
    // Three polls give at least two gaps to measure.
    ASSERT_GE(polls.size(), 3U) << lab.labOutput();
    for (size_t i = 1; i < polls.size(); ++i) {
        const double gap = RecordSeconds(polls[i]) - RecordSeconds(polls[i - 1]);
        // Each gap must lie between 4 and 6.5 seconds: a five-second interval with room for
        // scheduling delay.
        EXPECT_GT(gap, 4.0) << polls[i];
        EXPECT_LT(gap, 6.5) << polls[i];
    }
}

TEST_F(EndToEnd, ResponderFromAnotherAddressIsNoServer) {
    lab.writeScenario("server.json", "gardsim", kLoggedIn);
    // The agent's requests leave from a second address, as behind a translating router:
    // the server sees 10.77.0.9 while the interface's address is 10.77.0.2.
    ASSERT_EQ(lab.run("ip addr add 10.77.0.9/24 dev veth0\n"
                      "ip route replace 10.77.0.0/24 dev veth0 src 10.77.0.9\n"
                      "ip route replace default via 10.77.0.1 src 10.77.0.9\n" +
                      std::string(kRunAgent) + "sleep 14\nlab_stop_agent"),
              0)
        << lab.labOutput();
    const auto log = lab.logMessages();
    EXPECT_GE(FindLine(log, "L2, The current NIC's IP does NOT matches the V2 Responder IP from GARD/PYLO(gardsim)- "
                            "Current NIC: 10.77.0.2, V2 Responder IP: 10.77.0.9"),
              0)
        << Quoted(log);
    // Discovery was still sent, yet the agent never shows itself logged in.
    EXPECT_FALSE(VeskRequests(lab, 3).empty());
    EXPECT_TRUE(LinesWith(lab.agentLines(), {"Logged in"}).empty()) << lab.labOutput();
}

TEST_F(EndToEnd, DiscoveryHostIsAskedOnTheLayerThreePort) {
    // A configured discovery host moves discovery to layer 3 at that address instead of the
    // gateway.
    lab.resourceSettings("<key>DiscoveryHost</key><string>10.77.1.1</string>");
    lab.writeScenario("server.json", "10.77.1.1",
                      R"("status": {"loggedOutState": 1, "dynamicUrls": false, "layer3": true})");
    // The simulator listens on the routed address only, as a server in another subnet would.
    ASSERT_EQ(lab.run("lab_start_gardsim \"$LAB_DIR/server.json\" --bind 10.77.1.1\nlab_start_agent\n"
                      "sleep 16\nlab_stop_agent"),
              0)
        << lab.labOutput();

    const auto log = lab.logMessages();
    EXPECT_GE(FindLine(log, "[DISCOVERY TARGET]  GARD on layer 3 with UDP protocol for Discovery Host IP=10.77.1.1"), 0)
        << Quoted(log);
    // On layer 3 the agent takes the response without comparing addresses.
    EXPECT_GE(FindLine(log, "L3, Get V2 response and update the agent status (no IP comparison)"), 0);
    const auto discoveryRequests = VeskRequests(lab, 3);
    ASSERT_FALSE(discoveryRequests.empty()) << lab.labOutput();
    // Discovery and every later poll must go to port 8906 on the routed address, not the 8905 used
    // on layer 2.
    EXPECT_NE(discoveryRequests.front().find("\"local\":\"10.77.1.1:8906\""), std::string::npos)
        << discoveryRequests.front();
    const auto polls = VeskRequests(lab, 17);
    ASSERT_FALSE(polls.empty());
    for (const auto& poll : polls) EXPECT_NE(poll.find("\"local\":\"10.77.1.1:8906\""), std::string::npos) << poll;
    EXPECT_FALSE(LinesWith(lab.agentLines(), {"status icon=0", "Logged in"}).empty()) << lab.labOutput();
}

// Describes one HTTP discovery case: the JSON list of HTTP ports, whether the scenario turns on
// dynamic URLs and re-key, and the log line that shows where the server was found.
struct HttpsCase {
    const char* name;
    const char* httpPorts;
    bool pylo;
    const char* foundLine;
};

// Prints only the case name in failure messages.
void PrintTo(const HttpsCase& c, std::ostream* out) { *out << c.name; }

class HttpDiscovery : public EndToEnd, public ::testing::WithParamInterface<HttpsCase> {};

// HTTP discovery finds a Pylo server, HTTPS discovery a Gard; either way the validated
// HTTPS status query hands out the 3DES key that every later UDP poll is enciphered with.
TEST_P(HttpDiscovery, KeyFromHttpsStatusEnciphersUdpPolls) {
    const HttpsCase& c = GetParam();
    const std::string cert = (lab.dir() / "gardsim-cert.pem").string();
    // The trust anchors file is the certificate the simulator exports, so the HTTPS status query
    // can be validated.
    lab.machineSettings("<ServerTrustAnchorsFile>" + cert + "</ServerTrustAnchorsFile>");
    // The scenario offers UDP ports 8905 and 8906, the case's HTTP ports, and HTTPS on 443 and
    // 8905, and it hands out key index 7. Pylo cases also turn on dynamic URLs and re-key.
    lab.writeScenario(
        "server.json", "gardsim",
        std::string("\"ports\": {\"veskUdp\": [8905, 8906], \"http\": ") + c.httpPorts +
            ", \"https\": [443, 8905]}, \"tls\": {\"exportCertificate\": \"" + cert +
            "\"}, \"keys\": {\"tripleDes\": [{\"index\": 7, \"key\": "
            "\"8f3a1c5e7b9d2f4a6c8e0b1d3f5a7c9e2b4d6f8a0c1e3a5c\"}], \"handOut\": 7}, \"status\": {\"loggedOutState\": "
            "1, \"dynamicUrls\": " +
            (c.pylo ? "true, \"rekey\": true" : "false") + "}");
    ASSERT_EQ(lab.run(std::string(kRunAgent) + "sleep 18\nlab_stop_agent"), 0) << lab.labOutput();

    const auto log = lab.logMessages();
    EXPECT_GE(FindLine(log, c.foundLine), 0) << Quoted(log);
    const auto records = lab.recordLines();
    EXPECT_FALSE(LinesWith(records, {"\"path\":\"/auth/discovery\""}).empty()) << lab.labOutput();
    // Only HTTPS posts to /auth/vesk count as status queries.
    const auto statusPosts = LinesWith(records, {"\"protocol\":\"https\"", "\"path\":\"/auth/vesk\""});
    ASSERT_FALSE(statusPosts.empty()) << lab.labOutput();

    const auto polls = VeskRequests(lab, 17);
    ASSERT_GE(polls.size(), 2U) << lab.labOutput();
    for (const auto& poll : polls) {
        // Every poll must carry key index 7, which is the index the scenario hands out, together
        // with the encryption value the test expects.
        EXPECT_NE(poll.find("\"encryption\":3"), std::string::npos) << poll;
        EXPECT_NE(poll.find("\"keyIndex\":7"), std::string::npos) << poll;
    }
    if (c.pylo) {
        // Each poll's answer asks for a new key: a fresh HTTPS status query follows it.
        EXPECT_GE(FindLine(log, "Re-key requested in login status vesk packet from GARD(gardsim)."), 0) << Quoted(log);
        // This means the first status query plus at least one re-key query.
        EXPECT_GE(statusPosts.size(), 2U);
    }
}

// With HTTP ports [], the GardOverHttps case leaves only HTTPS for discovery.
INSTANTIATE_TEST_SUITE_P(EndToEnd, HttpDiscovery,
                         ::testing::Values(HttpsCase{"PyloOverHttp", "[80]", true,
                                                     "    (VESK) => <timerVeskQueryDiscovery> Found GARD/PYLO via HTTP "
                                                     "protocol on L2 "},
                                           HttpsCase{"GardOverHttps", "[]", false,
                                                     "    (VESK) => <timerVeskQueryDiscovery> Found GARD/PYLO via HTTPS "
                                                     "protocol on L2 "}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EndToEnd, RediscoveryBitStartsDiscoveryAgain) {
    lab.writeScenario("server.json", "gardsim", R"("status": {"loggedOutState": 1, "dynamicUrls": false, "rediscovery": true})");
    ASSERT_EQ(lab.run(std::string(kRunAgent) + "sleep 22\nlab_stop_agent"), 0) << lab.labOutput();
    const auto log = lab.logMessages();
    const int asked = FindLine(log, "Re-discovery requested in login status vesk packet from GARD(gardsim).");
    ASSERT_GE(asked, 0) << Quoted(log);
    // The discovery timer is woken after the re-discovery request is logged.
    EXPECT_GT(FindLine(log, "<wakeUpVeskDiscovery> VESK discovery timer(", asked), asked);

    // Discovery (operation 3), a poll (17), then discovery again.
    const auto records = LinesWith(lab.recordLines(), {"\"protocol\":\"vesk-udp\""});
    const int firstDiscovery = FindLine(records, "\"operation\":3,");
    // A poll is searched for after the first discovery, then discovery again after that poll.
    const int poll = FindLine(records, "\"operation\":17,", firstDiscovery);
    EXPECT_GE(firstDiscovery, 0);
    EXPECT_GE(FindLine(records, "\"operation\":3,", poll + 1), 0) << Quoted(records);
}

TEST_F(EndToEnd, ServerGoingAwayTurnsUnknownAndBackToDiscovery) {
    lab.writeScenario("server.json", "gardsim", kLoggedIn);
    // The simulator stops 12 seconds in and the agent runs 40 seconds more, which leaves time for
    // the failed polls and the return to discovery.
    ASSERT_EQ(lab.run(std::string(kRunAgent) + "sleep 12\nlab_stop_gardsim\nsleep 40\nlab_stop_agent"), 0)
        << lab.labOutput();
    const auto lines = lab.agentLines();
    const int loggedIn = FindLine(lines, "Logged in");
    ASSERT_GE(loggedIn, 0) << lab.labOutput();
    // After logging in, the shell later shows icon 1.
    EXPECT_GT(FindLine(lines, "status icon=1", loggedIn), loggedIn) << lab.labOutput();
    const auto log = lab.logMessages();
    const int lost = FindLine(log, "Empty GARD returned from login status request.");
    ASSERT_GE(lost, 0) << Quoted(log);
    // Losing the server pauses the VESK and VLAN detection timers, and that is logged after the
    // empty-answer line.
    EXPECT_GT(FindLine(log, "(VESK) => <timerVeskQueryDiscovery>  Pausing Vesk and Vlan Detect Timer", lost), lost);
}

TEST_F(EndToEnd, PrimaryAddressChangeWakesDiscovery) {
    lab.writeScenario("server.json", "gardsim", kLoggedIn);
    ASSERT_EQ(lab.run(std::string(kRunAgent) + "sleep 12\nlab_move_agent_address 10.77.0.3\nsleep 14\nlab_stop_agent"), 0)
        << lab.labOutput();
    const auto log = lab.logMessages();
    const int woke = FindLine(log, "(NETWORK) => <networkChangeDetected>  Network change will wake discovery ");
    ASSERT_GE(woke, 0) << Quoted(log);
    EXPECT_GT(FindLine(log, "<wakeUpVeskDiscovery> VESK discovery timer(", woke), woke);
    // Both discovery and status polls must come from the new address.
    EXPECT_FALSE(LinesWith(VeskRequests(lab, 3), {"\"peer\":\"10.77.0.3:"}).empty()) << lab.labOutput();
    EXPECT_FALSE(LinesWith(VeskRequests(lab, 17), {"\"peer\":\"10.77.0.3:"}).empty()) << lab.labOutput();
}

TEST_F(EndToEnd, SecondAgentOfTheSameUserIsRefused) {
    // The second agent runs in the foreground with the lab's home, runtime and sysroot variables.
    // Its output and exit status go to files read below, and the first agent's status is saved
    // after it is stopped.
    ASSERT_EQ(lab.run("lab_start_agent\nsleep 2\n"
                      "HOME=\"$AGENT_HOME\" XDG_RUNTIME_DIR=\"$AGENT_RUNTIME\" KEPAGENT_SYSROOT=\"$AGENT_SYSROOT\" "
                      "\"$LAB_BIN/kepagent\" --headless > \"$LAB_DIR/second.out\" 2>&1\n"
                      "echo $? > \"$LAB_DIR/second.status\"\nlab_stop_agent\necho $AGENT_STATUS > \"$LAB_DIR/first.status\""),
              0)
        << lab.labOutput();
    std::ifstream secondStatus(lab.dir() / "second.status"), firstStatus(lab.dir() / "first.status");
    std::ifstream secondOut(lab.dir() / "second.out");
    std::string status, first, output((std::istreambuf_iterator<char>(secondOut)), std::istreambuf_iterator<char>());
    secondStatus >> status;
    firstStatus >> first;
    EXPECT_EQ(status, "255");  // -1
    // The refusal message must be printed by the second agent.
    EXPECT_NE(output.find("Can not launch the KEP agent more than once! An agent is currently running."),
              std::string::npos)
        << output;
    EXPECT_EQ(first, "0");  // the first agent ran on and ended normally
}
}  // namespace
