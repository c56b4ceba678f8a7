/*
 * Runs a KepHttpConnection against a local test HTTP or HTTPS server and checks both the bytes it
 * puts on the wire and the states it ends in. Discovery and the login-status query have their
 * outcome stored by the time they return. Login, challenge, AUP and logout calls return at once
 * and finish in one of two responder callbacks, which the tests wait for by pumping the event
 * loop. The fixture gives every connection one fake network interface and clears the trust-anchor
 * file around each test. HTTPS tests that need a trusted server therefore write and install a CA
 * file themselves.
 */
#include "http/AuthStatus.h"
#include "http/HttpCommCancel.h"
#include "http/HttpTrust.h"
#include "http/HttpTypes.h"
#include "http/KepHttpConnection.h"
#include "support/TestEventLoop.h"
#include "support/TestHttpServer.h"
#include "support/TestPki.h"
#include "sys/Base64.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

namespace {

// One active Ethernet interface. Its MAC and IP are the values expected, URL-encoded, in
// kAddresses and, as raw bytes, inside the login-status packet.
KepNetInterface testNic() {
    KepNetInterface record;
    record.m_InterfaceServiceID = "eth0";
    record.m_InterfaceDeviceName = "eth0";
    record.m_InterfaceDeviceType = "Ethernet";
    record.m_InterfaceMacAddress = "00:1B:63:0A:BC:DE";
    record.m_InterfaceIP = "10.0.0.5";
    record.m_InterfaceGatewayIP = "10.0.0.1";
    record.m_FlagActive = true;
    return record;
}

// Interface provider handed to each connection; it builds the same single-interface list on every
// call.
std::vector<KepNetInterface> oneNic() {
    return {testNic()};
}

// Login identity values in the order the type takes them; the password holds a space so its %20
// encoding can be checked.
KepLoginIdentity identity() {
    return {"alice", "s3cret pass", "Local DB", "MAC_OS_64_12_0", "2.12.0", "30", "dm"};
}

// Expected form encoding of identity(): besides the space, "_" and "." are percent-encoded too, as
// the os and osversion values show.
const QByteArray kLoginFields = "username=alice&password=s3cret%20pass&provider=Local%20DB&os=MAC%5FOS%5F64%5F12%5F0"
                                "&osversion=2%2E12%2E0&architecture=30";
// Address fields built from testNic(), with ":" and "." percent-encoded.
const QByteArray kAddresses = "mac_list=00%3A1B%3A63%3A0A%3ABC%3ADE&ip_list=10%2E0%2E0%2E5";

// Collects responder calls.
struct ResponderLog {
    // Counts calls to the received callback; errors counts calls to the error callback.
    int received = 0;
    int errors = 0;
    // Builds the callback pair, received first and error second. Both capture this, so the log
    // must outlive any connection it is given to; each test ensures this by declaring the log
    // before the connection.
    KepHttpResponder responder() {
        return {[this](KepHttpConnection&) { ++received; }, [this](KepHttpConnection&) { ++errors; }};
    }
    // Tests wait for this to become non-zero, whichever callback fires.
    int calls() const { return received + errors; }
};

// Appends the value as four bytes, most significant first; 18 becomes the hex bytes 00 00 00 12.
void appendWord(QByteArray& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.append(static_cast<char>((value >> shift) & 0xFF));
}

// A login-status answer (operation 18) with a clear payload, as the server sends it over HTTPS.
QByteArray loginStatusAnswer(const QByteArray& gardName, uint32_t statusWord, const QByteArray& responder) {
    // The packet holds version byte 1, a zero byte, five fixed bytes, the 12-byte nonce after its
    // length word, and the GARD name after its length word. Then come operation byte 18, a length
    // word of 8, the status word and the responder bytes. For "gard1" and a four-byte responder
    // the packet is 45 bytes.
    QByteArray packet;
    packet.append(char(1)).append(char(0)).append("IVIVI");
    appendWord(packet, 12);
    packet.append("NONCEvelgano");
    appendWord(packet, static_cast<uint32_t>(gardName.size()));
    packet.append(gardName).append(char(18));
    appendWord(packet, 8);
    appendWord(packet, statusWord);
    packet.append(responder);
    QByteArray whole;
    // The leading length counts its own four bytes, so the 45-byte example gets a prefix of 49,
    // and all 49 bytes are then Base64-encoded as the server body.
    appendWord(whole, static_cast<uint32_t>(packet.size() + 4));
    whole.append(packet);
    return whole.toBase64();
}

class KepHttpConnectionTest : public ::testing::Test {
protected:
    // EnsureCoreApplication is called first in every test. Resetting the trust-anchor file to
    // empty means no test inherits a CA file set by another, so HTTPS servers start out untrusted.
    void SetUp() override {
        EnsureCoreApplication();
        SetServerTrustAnchorsFile("");
    }
    // Reset again so a CA file installed by a test does not carry into the next one, even when
    // that test stopped early on a failed ASSERT.
    void TearDown() override { SetServerTrustAnchorsFile(""); }

    // Each connection gets oneNic as its interface provider.
    std::unique_ptr<KepHttpConnection> newConnection() { return std::make_unique<KepHttpConnection>(oneNic); }
};

} // namespace

// Discovery returns true with the outcome already stored. A GARD body yields its name, while a
// PYLO body gives AUTH_DISCOVERY_VEYRA and no GARD name. The authority is passed without a scheme,
// and the server must still see exactly one body-less GET to /auth/discovery.
TEST_F(KepHttpConnectionTest, HttpDiscoveryFindsAGardOrAPylo) {
    const std::vector<std::tuple<QByteArray, int, std::string>> cases = {
        {"X-Velgano-GARD=gard1", AUTH_DISCOVERY_SUCCESS, "gard1"},
        {"X-PYLO-PDP=pdp1", AUTH_DISCOVERY_VEYRA, ""},
    };
    for (const auto& [body, auth, gard] : cases) {
        TestHttpServer server;
        // The body is copied into the handler because a structured binding cannot be captured
        // directly before C++20; each server serves its own row.
        server.setHandler([body = body](const RecordedRequest&) { return CannedResponse::page(body); });
        auto connection = newConnection();
        EXPECT_TRUE(connection->sendDiscoveryRequestViaHttpGetToURL(server.authority(), 5)) << body.data();
        EXPECT_EQ(connection->dataReceivingStatus(), HTTP_RECV_OK);
        EXPECT_EQ(connection->currAuthStatus(), auth) << body.data();
        EXPECT_EQ(connection->getGardName(), gard);
        ASSERT_EQ(server.requests().size(), 1u);
        EXPECT_EQ(server.requests()[0].method, "GET");
        EXPECT_EQ(server.requests()[0].target, "/auth/discovery");
        EXPECT_TRUE(server.requests()[0].body.isEmpty());
    }
}

// The 302 Location carries sessionId=S9 among other parameters. The client must request that exact
// target, store S9 as the session id and take the GARD name from the second page.
TEST_F(KepHttpConnectionTest, DiscoveryRedirectIsFollowedWithItsSessionId) {
    TestHttpServer server;
    server.setHandler([&server](const RecordedRequest& request) {
        if (request.target == "/auth/discovery")
            return CannedResponse::redirect(302, QByteArray::fromStdString(server.baseUrl()) +
                                                     "/auth/login.jsp?sessionId=S9&x=1");
        return CannedResponse::page("X-Velgano-GARD=gard2");
    });
    auto connection = newConnection();
    EXPECT_TRUE(connection->sendDiscoveryRequestViaHttpGetToURL(server.authority(), 5));
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(server.requests()[1].target, "/auth/login.jsp?sessionId=S9&x=1");
    EXPECT_EQ(connection->currAuthStatus(), AUTH_DISCOVERY_SUCCESS);
    EXPECT_EQ(connection->getGardName(), "gard2");
    EXPECT_EQ(connection->getPSessionID(), "S9");
}

// A meta-refresh in the discovery page is followed just like a Location header, and its sessionId
// becomes the session id.
TEST_F(KepHttpConnectionTest, RefreshPageIsFollowedLikeARedirect) {
    TestHttpServer server;
    server.setHandler([&server](const RecordedRequest& request) {
        if (request.target == "/auth/discovery")
            return CannedResponse::page("<html><head><meta http-equiv=\"refresh\" content=\"0; url=" +
                                        QByteArray::fromStdString(server.baseUrl()) +
                                        "/next?sessionId=R1\"></head><body></body></html>");
        return CannedResponse::page("X-Velgano-GARD=gard3");
    });
    auto connection = newConnection();
    EXPECT_TRUE(connection->sendDiscoveryRequestViaHttpGetToURL(server.authority(), 5));
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(server.requests()[1].target, "/next?sessionId=R1");
    EXPECT_EQ(connection->getGardName(), "gard3");
    EXPECT_EQ(connection->getPSessionID(), "R1");
}

// One redirect that is refused or not followed: reply status, Location, body, the number of
// requests the server should see, and the receive and auth statuses expected.
struct RedirectCase {
    const char* name;
    int status;
    std::string location; // "{base}" is replaced by the server's URL
    QByteArray body;
    size_t expectedRequests;
    int expectedReceiveStatus;
    int expectedAuth;
};

// The call's boolean result is expected to equal whether the receive status is positive. 301 and
// 308 are not redirects, so with a body they count as an ordinary reply mapped to a network error,
// while an empty body is a parse error. The endless chain expects 11 requests: the first one plus
// ten followed redirects before the client refuses.
TEST_F(KepHttpConnectionTest, RedirectsThatAreNotFollowed) {
    const std::vector<RedirectCase> cases = {
        {"to /ADMIN", 302, "{base}/x/ADMIN", "", 1, HTTP_RECV_REDIRECT_REFUSED, AUTH_REDIRECT},
        {"relative location", 302, "/relative", "", 1, HTTP_RECV_REDIRECT_REFUSED, AUTH_REDIRECT},
        {"without location", 303, "", "", 1, HTTP_RECV_REDIRECT_REFUSED, AUTH_REDIRECT},
        {"301 is an answer", 301, "{base}/moved", "moved", 1, HTTP_RECV_OK, AUTH_NETWORK_ERROR},
        {"308 is an answer", 308, "{base}/moved", "moved", 1, HTTP_RECV_OK, AUTH_NETWORK_ERROR},
        {"bodiless 301 is no page", 301, "{base}/moved", "", 1, HTTP_RECV_PARSE_ERROR, AUTH_LOGIN_ERROR},
        {"redirect page with a body", 302, "{base}/x/admin", "<p>moved</p>", 1, HTTP_RECV_REDIRECT_REFUSED,
         AUTH_REDIRECT},
        {"endless chain", 302, "{base}/again", "", 11, HTTP_RECV_REDIRECT_REFUSED, AUTH_REDIRECT},
    };
    for (const auto& c : cases) {
        TestHttpServer server;
        std::string location = c.location;
        // rfind at position 0 tests for a "{base}" prefix; substr(6) drops those six characters
        // and keeps the path.
        if (location.rfind("{base}", 0) == 0) location = server.baseUrl() + location.substr(6);
        server.setHandler([&](const RecordedRequest&) {
            CannedResponse response = CannedResponse::redirect(c.status, QByteArray::fromStdString(location));
            // An empty location means the reply must carry no Location header at all, so the
            // headers set by redirect() are cleared.
            if (location.empty()) response.headers.clear();
            response.body = c.body;
            return response;
        });
        auto connection = newConnection();
        const bool answered = connection->sendDiscoveryRequestViaHttpGetToURL(server.authority(), 5);
        EXPECT_EQ(answered, c.expectedReceiveStatus > 0) << c.name;
        EXPECT_EQ(connection->dataReceivingStatus(), c.expectedReceiveStatus) << c.name;
        EXPECT_EQ(connection->currAuthStatus(), c.expectedAuth) << c.name;
        EXPECT_EQ(server.requests().size(), c.expectedRequests) << c.name;
    }
}

// Discovery over HTTPS succeeds against a self-signed server, but the status POST to the same
// server fails with a certificate error. That failure records the rejected URL ending in
// /auth/vesk and leaves the server status word at 15. It never reaches the server, so only the
// discovery request is recorded.
TEST_F(KepHttpConnectionTest, HttpsDiscoveryAcceptsAnyCertificateButTheStatusQueryDoesNot) {
    TestHttpServer server(SharedTestPki().selfSignedServer.serverConfiguration());
    server.setHandler([](const RecordedRequest& request) {
        if (request.target == "/auth/discovery") return CannedResponse::page("X-Velgano-GARD=gard1");
        // This status answer is never read, because the status request fails before reaching the
        // server.
        return CannedResponse::page(loginStatusAnswer("gard1", 0x101, QByteArray("\x0A\x00\x00\x05", 4)));
    });
    auto connection = newConnection();
    ASSERT_TRUE(connection->sendDiscoveryRequestViaHttpsGetToURL("127.0.0.1", server.port(), 5));
    EXPECT_EQ(connection->currAuthStatus(), AUTH_DISCOVERY_SUCCESS);

    EXPECT_FALSE(connection->sendStatusRequestViaHttpPostToURL("127.0.0.1", server.port(), "4.9.5.3",
                                                               "MAC_OS_64_12_0", "2.12.0", "30", "", 5));
    EXPECT_EQ(connection->dataReceivingStatus(), HTTP_RECV_CERTIFICATE_ERROR);
    EXPECT_EQ(connection->hostUrlWithCertError(),
              "https://127.0.0.1:" + std::to_string(server.port()) + "/auth/vesk");
    EXPECT_EQ(connection->getServerResponseStatus(), 15u);
    EXPECT_EQ(server.requests().size(), 1u);
}

// The server must be trusted through the written CA file before the status query can proceed. The
// reply's status word 0x08010203 is expected to give vesk state 3, device state 2 and both the L3
// and rediscovery flags. Its four responder bytes become the IP 10.0.0.5.
TEST_F(KepHttpConnectionTest, LoginStatusCarriesAVeskPacketAndReadsTheStatusWord) {
    const std::string caFile = WriteTestCaFile();
    ASSERT_TRUE(SetServerTrustAnchorsFile(caFile));
    TestHttpServer server(SharedTestPki().validServer.serverConfiguration());
    server.setHandler([](const RecordedRequest&) {
        CannedResponse response = CannedResponse::page(loginStatusAnswer("gard1", 0x08010203, QByteArray("\x0A\x00\x00\x05", 4)));
        // These headers are expected to come back as a 24-byte key and key index 7.
        response.headers = {{"X-Velgano-VESKKey", "AAECAwQFBgcICQoLDA0ODxAREhMUFRYX"}, {"X-Velgano-VESKKeyIndex", "7"}};
        return response;
    });
    auto connection = newConnection();
    ASSERT_TRUE(connection->sendStatusRequestViaHttpPostToURL("127.0.0.1", server.port(), "4.9.5.3", "MAC_OS_64_12_0",
                                                              "2.12.0", "30", "SESSION-1", 5));
    EXPECT_EQ(connection->dataReceivingStatus(), HTTP_RECV_OK);
    EXPECT_EQ(connection->currAuthStatus(), AUTH_LOGIN_STATUS);
    EXPECT_EQ(connection->getServerResponseStatus(), 0x08010203u);
    EXPECT_EQ(connection->getVeskState(), 3);
    EXPECT_EQ(connection->getDeviceState(), 2);
    EXPECT_TRUE(connection->isL3());
    EXPECT_TRUE(connection->isRediscovery());
    EXPECT_EQ(connection->getGardName(), "gard1");
    ASSERT_TRUE(connection->getResponderIP().has_value());
    EXPECT_EQ(*connection->getResponderIP(), (std::array<uint8_t, 4>{10, 0, 0, 5}));
    ASSERT_TRUE(connection->get3ncryptionKey().has_value());
    EXPECT_EQ(connection->get3ncryptionKey()->size(), 24u);
    EXPECT_EQ(connection->get3ncryptionIndex(), 7u);

    ASSERT_EQ(server.requests().size(), 1u);
    const RecordedRequest& request = server.requests()[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/auth/vesk");
    // The body is Base64 text followed by one zero byte, which is chopped off before decoding.
    ASSERT_TRUE(request.body.endsWith('\0'));
    const auto packet = Base64::decodingFromString(request.body.chopped(1).toStdString());
    ASSERT_TRUE(packet.has_value());
    const std::string bytes(packet->begin(), packet->end());
    EXPECT_EQ(bytes[4], 1);                                        // packet version
    EXPECT_EQ(bytes[5], 0);                                        // clear payload inside HTTPS
    // bytes[14] is taken as the nonce length, the last byte of its big-endian word, which covers
    // nonces shorter than 256 bytes. The operation byte follows right after the nonce.
    const size_t nonceLength = static_cast<uint8_t>(bytes[14]);
    EXPECT_EQ(bytes[15 + nonceLength], 17);                        // login status, version 2
    EXPECT_NE(bytes.find("4.9.5.3"), std::string::npos);
    EXPECT_NE(bytes.find("MAC_OS_64_12_0"), std::string::npos);
    // The interface's IP and MAC bytes from testNic() appear back to back.
    EXPECT_NE(bytes.find(std::string("\x0A\x00\x00\x05\x00\x1B\x63\x0A\xBC\xDE", 10)), std::string::npos);
    // The packet ends with the bytes 1, 0, 0, 9 and then the nine-character session id.
    EXPECT_EQ(bytes.substr(bytes.size() - 13), std::string("\x01\x00\x00\x09SESSION-1", 13));
    std::remove(caFile.c_str());
}

// A body that is not Base64 still counts as a received reply. The status word keeps its starting
// value 15 and no responder IP is set.
TEST_F(KepHttpConnectionTest, LoginStatusReplyThatIsNotBase64LeavesTheWordAt15) {
    const std::string caFile = WriteTestCaFile();
    ASSERT_TRUE(SetServerTrustAnchorsFile(caFile));
    TestHttpServer server(SharedTestPki().validServer.serverConfiguration());
    server.setHandler([](const RecordedRequest&) { return CannedResponse::page("%%% not base64 %%%"); });
    auto connection = newConnection();
    EXPECT_TRUE(connection->sendStatusRequestViaHttpPostToURL("127.0.0.1", server.port(), "4.9.5.3", "OS", "2.1.0",
                                                              "30", "", 5));
    EXPECT_EQ(connection->dataReceivingStatus(), HTTP_RECV_OK);
    EXPECT_EQ(connection->getServerResponseStatus(), 15u);
    EXPECT_FALSE(connection->getResponderIP().has_value());
    std::remove(caFile.c_str());
}

// With no interfaces the packet cannot be built, so the call fails at once. The event loop then
// runs for a budget of 50 with a never-true predicate, giving any stray request time to arrive
// before the server is checked.
TEST_F(KepHttpConnectionTest, LoginStatusWithoutUsableInterfacesSendsNothing) {
    TestHttpServer server;
    KepHttpConnection connection([] { return std::vector<KepNetInterface>{}; });
    EXPECT_FALSE(connection.sendStatusRequestViaHttpPostToURL("127.0.0.1", server.port(), "4.9.5.3", "OS", "2.1.0",
                                                              "30", "", 2));
    EXPECT_EQ(connection.dataReceivingStatus(), HTTP_RECV_PACKET_NOT_BUILT);
    RunEventLoopUntil([] { return false; }, 50);
    EXPECT_TRUE(server.requests().empty());
}

// One form operation: how to start it, the exact body the server should get before the trailing
// zero byte, the page the server answers with, and the auth status that page should produce.
struct FormCase {
    const char* name;
    std::function<bool(KepHttpConnection&, const std::string& url)> start;
    QByteArray expectedBody;
    QByteArray page;
    int expectedAuth;
};

// Each asynchronous operation's request as the server receives it, and its answer's status.
TEST_F(KepHttpConnectionTest, FormPostsArriveByteForByte) {
    // The cm value differs per operation and is compared as given. The reported login adds ops,
    // one avp entry with empty version and features, the user key, the URL-encoded report, the
    // session id and supportmacaup=true. The AUP answers drop osversion and architecture and send
    // empty avp fields, while logout sends only the addresses, key and session id.
    const std::vector<FormCase> cases = {
        {"login",
         [](KepHttpConnection& c, const std::string& url) {
             return c.sendLoginRequestViaHttpPostToURL(url, std::nullopt, identity(), 0, {}, std::nullopt,
                                                       std::nullopt, 5);
         },
         kLoginFields + "&" + kAddresses + "&cm=t7mz2rha", "<!--error=1010-->", AUTH_ASSESSMENT_REQUIRED},
        {"login with report",
         [](KepHttpConnection& c, const std::string& url) {
             return c.sendLoginRequestViaHttpPostToURL(url, "KEY1", identity(), 1,
                                                       {{{"avpid", "1"}, {"avpname", "Clam"}}}, "<r/>", "S1", 5);
         },
         kLoginFields + "&" + kAddresses +
             "&cm=q4nejx8d&ops=1&avpid=1&avpname=Clam&avpversion=&avpfeatures=&user_key=KEY1"
             "&dm_report=%3Cr%2F%3E&session_id=S1&supportmacaup=true",
         "<!--error=0-->", AUTH_LOGIN_SUCCESS},
        {"challenge answer",
         [](KepHttpConnection& c, const std::string& url) {
             return c.sendRespondChallengeViaHttpPostToURL(url, identity(), "STATE", "S1", 5);
         },
         kLoginFields + "&" + kAddresses + "&cm=t7mz2rha&state=STATE&session_id=S1", "<!--error=1-->",
         AUTH_CHALLENGE_REQUIRED},
        {"AUP accepted",
         [](KepHttpConnection& c, const std::string& url) {
             return c.sendAUPResponseViaHttpGetToURL(url, "KEY1", identity(), 1, "S1", 5, true);
         },
         "username=alice&password=s3cret%20pass&provider=Local%20DB&os=MAC%5FOS%5F64%5F12%5F0&" + kAddresses +
             "&cm=h2pyk9ct&ops=1&avpid=&avpname=&avpversion=&avpfeatures=&user_key=KEY1&session_id=S1",
         "<!--error=0-->", AUTH_LOGIN_SUCCESS},
        {"AUP rejected",
         [](KepHttpConnection& c, const std::string& url) {
             return c.sendAUPResponseViaHttpGetToURL(url, "KEY1", identity(), 1, "S1", 5, false);
         },
         "username=alice&password=s3cret%20pass&provider=Local%20DB&os=MAC%5FOS%5F64%5F12%5F0&" + kAddresses +
             "&cm=r5dulq3n&ops=1&avpid=&avpname=&avpversion=&avpfeatures=&user_key=KEY1&session_id=S1",
         "<!--error=5012-->", AUTH_POLICY_REJECT},
        {"logout",
         [](KepHttpConnection& c, const std::string& url) {
             return c.sendLogoutRequestViaHttpPostToURL(url, "KEY1", "S1", 5);
         },
         kAddresses + "&user_key=KEY1&session_id=S1", "<!--error=0-->", AUTH_LOGOUT_SUCCESS},
    };
    for (const auto& c : cases) {
        TestHttpServer server;
        server.setHandler([&c](const RecordedRequest&) { return CannedResponse::page(c.page); });
        ResponderLog log;
        auto connection = newConnection();
        connection->setHttpDataReceivedEventResponder(log.responder());
        ASSERT_TRUE(c.start(*connection, server.baseUrl() + "/auth/velgano_validate.jsp")) << c.name;
        EXPECT_EQ(connection->dataReceivingStatus(), HTTP_RECV_UNDER_WAY) << c.name; // returned at once
        // The loop is pumped until a callback fires. The received callback, not the error one, is
        // expected, and the page's error code decides the auth status.
        ASSERT_TRUE(RunEventLoopUntil([&] { return log.calls() > 0; })) << c.name;
        EXPECT_EQ(log.received, 1) << c.name;
        EXPECT_EQ(connection->currAuthStatus(), c.expectedAuth) << c.name;

        ASSERT_EQ(server.requests().size(), 1u) << c.name;
        const RecordedRequest& request = server.requests()[0];
        // Every case arrives as a POST, including the AUP answers started through the Get-named
        // method.
        EXPECT_EQ(request.method, "POST") << c.name;
        EXPECT_EQ(request.target, "/auth/velgano_validate.jsp") << c.name;
        EXPECT_EQ(request.header("Content-Type"), "application/x-www-form-urlencoded") << c.name;
        // The body must match byte for byte, including the one trailing zero byte added by the
        // client.
        EXPECT_EQ(request.body, c.expectedBody + QByteArray(1, '\0')) << c.name;
    }
}

// One timeout row: how to start the request against a server that never answers, whether the call
// only returns once the outcome is known, and the receive status expected.
struct TimeoutCase {
    const char* name;
    std::function<bool(KepHttpConnection&, const std::string& authority)> start;
    bool waiting;
    int expectedStatus;
};

// Each request uses a timeout of 1. Discovery returns false with the outcome already set, while
// the others return true and later report through the error callback. Login and logout have their
// own timeout statuses; the AUP answer gets the plain one. The extra loop run checks that no
// second callback follows and that no response is kept.
TEST_F(KepHttpConnectionTest, SilentServerTimesOutByRequestType) {
    const std::vector<TimeoutCase> cases = {
        {"discovery",
         [](KepHttpConnection& c, const std::string& a) { return c.sendDiscoveryRequestViaHttpGetToURL(a, 1); }, true,
         HTTP_RECV_TIMEOUT},
        {"login",
         [](KepHttpConnection& c, const std::string& a) {
             return c.sendLoginRequestViaHttpPostToURL("http://" + a + "/l", std::nullopt, identity(), 0, {},
                                                       std::nullopt, std::nullopt, 1);
         },
         false, HTTP_RECV_LOGIN_TIMEOUT},
        {"logout",
         [](KepHttpConnection& c, const std::string& a) {
             return c.sendLogoutRequestViaHttpPostToURL("http://" + a + "/o", "K", std::nullopt, 1);
         },
         false, HTTP_RECV_LOGOUT_TIMEOUT},
        {"AUP answer",
         [](KepHttpConnection& c, const std::string& a) {
             return c.sendAUPResponseViaHttpGetToURL("http://" + a + "/a", "K", identity(), 0, std::nullopt, 1, true);
         },
         false, HTTP_RECV_TIMEOUT},
    };
    for (const auto& c : cases) {
        TestHttpServer server;
        server.setHandler([](const RecordedRequest&) { return CannedResponse::never(); });
        ResponderLog log;
        auto connection = newConnection();
        connection->setHttpDataReceivedEventResponder(log.responder());
        const bool started = c.start(*connection, server.authority());
        if (c.waiting) {
            EXPECT_FALSE(started) << c.name;
        } else {
            EXPECT_TRUE(started) << c.name;
            ASSERT_TRUE(RunEventLoopUntil([&] { return log.calls() > 0; })) << c.name;
        }
        RunEventLoopUntil([] { return false; }, 100);
        EXPECT_EQ(connection->dataReceivingStatus(), c.expectedStatus) << c.name;
        EXPECT_EQ(log.errors, 1) << c.name;
        EXPECT_EQ(log.received, 0) << c.name;
        EXPECT_FALSE(connection->recvHttpResponse().has_value()) << c.name;
    }
}

// The cancel is posted only after the server has recorded the request, so it hits a request in
// flight, and the timeout of 30 keeps a timeout from ending it first. Posting from a joined worker
// thread must end the request the same way: with HTTP_RECV_CANCELLED and one error callback,
// delivered when this thread's loop runs.
TEST_F(KepHttpConnectionTest, CancelNotificationStopsTheRequestOnItsOwnThread) {
    for (const bool fromOtherThread : {false, true}) {
        TestHttpServer server;
        server.setHandler([](const RecordedRequest&) { return CannedResponse::never(); });
        ResponderLog log;
        auto connection = newConnection();
        connection->setHttpDataReceivedEventResponder(log.responder());
        ASSERT_TRUE(connection->sendLogoutRequestViaHttpPostToURL(server.baseUrl() + "/o", "K", std::nullopt, 30));
        ASSERT_TRUE(RunEventLoopUntil([&] { return server.requests().size() == 1; }));
        if (fromOtherThread)
            std::thread(PostHttpCommCancelNotification).join();
        else
            PostHttpCommCancelNotification();
        ASSERT_TRUE(RunEventLoopUntil([&] { return log.calls() > 0; }));
        EXPECT_EQ(connection->dataReceivingStatus(), HTTP_RECV_CANCELLED) << fromOtherThread;
        EXPECT_EQ(log.errors, 1);
    }
}

// While the logout is under way, both a login and a discovery are refused with false and send
// nothing. The server therefore sees only /o, and the logout still completes with its received
// callback.
TEST_F(KepHttpConnectionTest, SecondOperationIsRefusedWhileTheFirstRuns) {
    TestHttpServer server;
    bool answerNow = false;
    server.setHandler([&](const RecordedRequest&) {
        return answerNow ? CannedResponse::page("<!--error=0-->") : CannedResponse::page("<!--error=0-->");
    });
    ResponderLog log;
    auto connection = newConnection();
    connection->setHttpDataReceivedEventResponder(log.responder());
    ASSERT_TRUE(connection->sendLogoutRequestViaHttpPostToURL(server.baseUrl() + "/o", "K", std::nullopt, 5));
    EXPECT_FALSE(connection->sendLoginRequestViaHttpPostToURL(server.baseUrl() + "/l", std::nullopt, identity(), 0, {},
                                                              std::nullopt, std::nullopt, 5));
    EXPECT_FALSE(connection->sendDiscoveryRequestViaHttpGetToURL(server.authority(), 5));
    ASSERT_TRUE(RunEventLoopUntil([&] { return log.calls() > 0; }));
    EXPECT_EQ(log.received, 1);
    EXPECT_EQ(connection->currAuthStatus(), AUTH_LOGOUT_SUCCESS);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].target, "/o");
}

// A port is taken from a server destroyed at the end of the inner block, so connecting to it is
// expected to give a network error. A server answering with an empty page gives a parse error, and
// both cases end in the error callback.
TEST_F(KepHttpConnectionTest, FailedRepliesReachTheErrorCallback) {
    quint16 closedPort = 0;
    {
        TestHttpServer closed;
        closedPort = closed.port();
    }
    TestHttpServer emptyServer;
    emptyServer.setHandler([](const RecordedRequest&) { return CannedResponse::page(""); });
    const std::vector<std::pair<std::string, int>> cases = {
        {"http://127.0.0.1:" + std::to_string(closedPort) + "/l", HTTP_RECV_NETWORK_ERROR},
        {emptyServer.baseUrl() + "/l", HTTP_RECV_PARSE_ERROR},
    };
    for (const auto& [url, status] : cases) {
        ResponderLog log;
        auto connection = newConnection();
        connection->setHttpDataReceivedEventResponder(log.responder());
        ASSERT_TRUE(connection->sendLogoutRequestViaHttpPostToURL(url, "K", std::nullopt, 5));
        ASSERT_TRUE(RunEventLoopUntil([&] { return log.calls() > 0; })) << url;
        EXPECT_EQ(connection->dataReceivingStatus(), status) << url;
        EXPECT_EQ(log.errors, 1) << url;
    }
}

// The login window lets go of its connection from inside the callbacks.
TEST_F(KepHttpConnectionTest, ResponderMayReleaseTheConnection) {
    // Either callback destroys the connection by resetting the unique_ptr that owns it, from
    // inside the call. /fast ends in the received callback, and /slow ends in the error callback
    // after the timeout of 1. The extra loop run lets any later event for the released connection
    // be dispatched before the next round.
    TestHttpServer server;
    server.setHandler([](const RecordedRequest& request) {
        return request.target == "/slow" ? CannedResponse::never() : CannedResponse::page("<!--error=0-->");
    });
    for (const std::string path : {"/fast", "/slow"}) {
        auto connection = newConnection();
        bool released = false;
        const auto release = [&](KepHttpConnection&) {
            connection.reset();
            released = true;
        };
        connection->setHttpDataReceivedEventResponder({release, release});
        ASSERT_TRUE(connection->sendLogoutRequestViaHttpPostToURL(server.baseUrl() + path, "K", std::nullopt, 1));
        ASSERT_TRUE(RunEventLoopUntil([&] { return released; })) << path;
        RunEventLoopUntil([] { return false; }, 100);
    }
}
