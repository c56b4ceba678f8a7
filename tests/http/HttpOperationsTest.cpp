/*
 * Tests that the HttpOperations builders produce the expected form bodies, URLs, request types and
 * transport flags, and that KepHttpRequest builds its address lists and masks the password. The
 * helpers nic, identity, kIdentityPart and kAddressPart give one fixed interface and identity.
 * They also give the escaped form fragments that the body cases expect for that interface and
 * identity. Each case builds a request and compares its post text exactly, so the order and
 * spelling of every parameter is checked.
 */
#include "http/HttpOperations.h"
#include "http/HttpTypes.h"
#include "http/KepHttpRequest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Builds an Ethernet interface record with a gateway; it is active unless told otherwise.
KepNetInterface nic(const std::string& ip, const std::string& mac, bool active = true) {
    KepNetInterface record;
    record.m_InterfaceServiceID = "eth0";
    record.m_InterfaceDeviceName = "eth0";
    record.m_InterfaceDeviceType = "Ethernet";
    record.m_InterfaceMacAddress = mac;
    record.m_InterfaceIP = ip;
    record.m_InterfaceGatewayIP = "10.0.0.1";
    record.m_FlagActive = active;
    return record;
}

// The one active interface used by every builder case, so every body carries the same address
// part.
const std::vector<KepNetInterface> kOneNic = {nic("10.0.0.5", "00:1b:63:0a:bc:de")};

KepLoginIdentity identity() {
    return {"alice", "p w&d", "Local DB", "MAC_OS_64_12_0", "2.12.0", "30", "dm-key"};
}

// The expected escaping: space becomes %20, "&" %26, "_" %5F and "." %2E; for example "p w&d"
// becomes "p%20w%26d".
const std::string kIdentityPart = "username=alice&password=p%20w%26d&provider=Local%20DB&os=MAC%5FOS%5F64%5F12%5F0"
                                  "&osversion=2%2E12%2E0&architecture=30";
// MAC letters are upper-cased and ":" escaped, so "00:1b:63:0a:bc:de" becomes
// "00%3A1B%3A63%3A0A%3ABC%3ADE".
const std::string kAddressPart = "&mac_list=00%3A1B%3A63%3A0A%3ABC%3ADE&ip_list=10%2E0%2E0%2E5";

} // namespace

struct BodyCase {
    const char* name;
    HttpOperationRequest request;
    int type;
    std::string body;
};

// Each operation's form text, parameter by parameter in the order the server expects.
TEST(HttpOperations, FormBodiesHaveTheirParametersInOrder) {
    const std::vector<KepProductEntry> twoProducts = {
        {{"avpid", "A1"}, {"avpname", "Clam AV"}, {"avpversion", "1.0"}, {"avpfeatures", "rt"}},
        {{"avpid", "B1"}, {"avpname", "Other"}, {"avpversion", "2"}, {"avpfeatures", ""}},
    };
    // The "u" argument appears in none of the expected bodies; the username comes from identity().
    const std::vector<BodyCase> cases = {
        {"login without key, report or session",
         BuildLoginRequest("u", std::nullopt, identity(), 1, twoProducts, std::nullopt, std::nullopt, kOneNic),
         HTTP_REQUEST_FOR_LOGIN,
         kIdentityPart + kAddressPart +
             "&cm=t7mz2rha&ops=1&avpid=A1:!:B1&avpname=Clam%20AV:!:Other&avpversion=1%2E0:!:2&avpfeatures=rt:!:"},
        {"login with ops 0 sends no products",
         BuildLoginRequest("u", std::nullopt, identity(), 0, twoProducts, std::nullopt, std::nullopt, kOneNic),
         HTTP_REQUEST_FOR_LOGIN, kIdentityPart + kAddressPart + "&cm=t7mz2rha"},
        {"login with ops 1 and no products",
         BuildLoginRequest("u", std::nullopt, identity(), 1, {}, std::nullopt, std::nullopt, kOneNic),
         HTTP_REQUEST_FOR_LOGIN,
         kIdentityPart + kAddressPart + "&cm=t7mz2rha&ops=1&avpid=&avpname=&avpversion=&avpfeatures="},
        {"login with report, key and session",
         BuildLoginRequest("u", "K-1&x=y", identity(), 0, {}, "<r a=\"1\"/>", "S 1", kOneNic), HTTP_REQUEST_FOR_LOGIN,
         kIdentityPart + kAddressPart +
             "&cm=q4nejx8d&user_key=K-1&x=y&dm_report=%3Cr%20a%3D%221%22%2F%3E&session_id=S%201&supportmacaup=true"},
        {"challenge answer", BuildChallengeRequest("u", identity(), "st=1", "S1", kOneNic), HTTP_REQUEST_FOR_LOGIN,
         kIdentityPart + kAddressPart + "&cm=t7mz2rha&state=st%3D1&session_id=S1"},
        {"AUP accepted", BuildAUPRequest("u", "K1", identity(), 1, "S1", true, kOneNic), HTTP_REQUEST_FOR_AUP,
         "username=alice&password=p%20w%26d&provider=Local%20DB&os=MAC%5FOS%5F64%5F12%5F0" + kAddressPart +
             "&cm=h2pyk9ct&ops=1&avpid=&avpname=&avpversion=&avpfeatures=&user_key=K1&session_id=S1"},
        {"AUP rejected", BuildAUPRequest("u", "K1", identity(), 0, std::nullopt, false, kOneNic), HTTP_REQUEST_FOR_AUP,
         "username=alice&password=p%20w%26d&provider=Local%20DB&os=MAC%5FOS%5F64%5F12%5F0" + kAddressPart +
             "&cm=r5dulq3n&user_key=K1"},
        {"logout", BuildLogoutRequest("u", "K1", "S1", kOneNic), HTTP_REQUEST_FOR_LOGOUT,
         kAddressPart.substr(1) + "&user_key=K1&session_id=S1"},
        {"logout after a logout with no stored key", BuildLogoutRequest("u", std::string(), std::nullopt, kOneNic),
         HTTP_REQUEST_FOR_LOGOUT, kAddressPart.substr(1) + "&user_key="},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.request.postText.has_value()) << c.name;
        EXPECT_EQ(*c.request.postText, c.body) << c.name;
        EXPECT_EQ(c.request.requestType, c.type) << c.name;
        // The type is checked both on the operation and on its embedded record.
        EXPECT_EQ(c.request.record.m_RequestType, c.type) << c.name;
        EXPECT_FALSE(c.request.acceptAnyCertificate) << c.name;
    }
}

TEST(HttpOperations, DiscoveryAndStatusRequestsHaveTheirUrlsAndTransportSettings) {
    const auto http = BuildDiscoveryHttpRequest("gard.example");
    EXPECT_EQ(http.url, "http://gard.example/auth/discovery");
    EXPECT_FALSE(http.postText.has_value());
    EXPECT_FALSE(http.allowRedirect);
    EXPECT_FALSE(http.acceptAnyCertificate);

    // Port 0 leaves the port out of the URL.
    EXPECT_EQ(BuildDiscoveryHttpsRequest("gard.example", 0).url, "https://gard.example/auth/discovery");
    const auto https = BuildDiscoveryHttpsRequest("gard.example", 8443);
    EXPECT_EQ(https.url, "https://gard.example:8443/auth/discovery");
    EXPECT_TRUE(https.allowRedirect);
    // HTTPS discovery follows redirects and accepts any certificate, while plain HTTP discovery
    // does neither.
    EXPECT_TRUE(https.acceptAnyCertificate);

    EXPECT_TRUE(BuildRedirectFollowUpRequest("https://g/x").acceptAnyCertificate);
    // A redirect follow-up accepts any certificate only when its URL is https.
    EXPECT_FALSE(BuildRedirectFollowUpRequest("http://g/x").acceptAnyCertificate);
    EXPECT_FALSE(BuildRedirectFollowUpRequest("http://g/x").allowRedirect);

    const auto status = BuildLoginStatusRequest("gard.example", 443, "QUJD");
    // The port is written even when it is 443.
    EXPECT_EQ(status.url, "https://gard.example:443/auth/vesk");
    EXPECT_EQ(status.postText, "QUJD");
    EXPECT_EQ(status.requestType, HTTP_REQUEST_FOR_LOGIN_STATUS);
    EXPECT_FALSE(status.acceptAnyCertificate);
}

TEST(KepHttpRequest, AddressListsTakeActiveValidInterfacesInOrder) {
    KepNetInterface ppp = nic("192.168.1.9", "aa:bb:cc:dd:ee:ff");
    ppp.m_InterfaceDeviceType = "PPP";
    ppp.m_InterfaceGatewayIP.clear(); // a gateway is not required
    KepNetInterface wifiDown = nic("10.1.1.1", "11:22:33:44:55:66", false);
    KepNetInterface loopback = nic("127.0.0.1", "00:00:00:00:00:00");
    loopback.m_InterfaceDeviceType = "Loopback";

    KepHttpRequest request;
    // The stale value is replaced, not appended to.
    request.m_MacAddrList = "stale";
    // Of these four, the inactive interface and the loopback are left out; the PPP interface is
    // kept although it has no gateway, and input order is kept.
    request.addIpMacPairFromNicArray({kOneNic[0], wifiDown, loopback, ppp});
    EXPECT_EQ(request.m_IPAddrList, "10.0.0.5,192.168.1.9");
    EXPECT_EQ(request.m_MacAddrList, "00:1b:63:0a:bc:de,aa:bb:cc:dd:ee:ff");
    // The lists are joined with commas, and the query escapes each comma as %2C.
    EXPECT_EQ(request.buildHttpQueryString(),
              "mac_list=00%3A1B%3A63%3A0A%3ABC%3ADE%2CAA%3ABB%3ACC%3ADD%3AEE%3AFF&ip_list=10%2E0%2E0%2E5%2C192%2E168%2E1%2E9");

    request.addIpMacPairFromNicArray({});
    // An empty interface array empties both lists.
    EXPECT_EQ(request.buildHttpQueryString(), "mac_list=&ip_list=");
}

TEST(KepHttpRequest, DescriptionMasksThePassword) {
    KepHttpRequest request("bob", "secret-pass", "p", "os", "v", "a", "dm");
    const std::string text = request.description();
    EXPECT_EQ(text.find("secret-pass"), std::string::npos) << text;
    // The password is shown as "*" in the description.
    EXPECT_NE(text.find("password=*"), std::string::npos) << text;
}
