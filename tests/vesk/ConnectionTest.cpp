/*
 * Drives KepVeskConnection over real UDP against a loopback Responder thread. The thread decodes
 * one request as a server would and replies with datagrams that a per-test lambda builds, usually
 * through answerTo. The Responder must exist before connectToHost so its port is known, and seen()
 * joins the thread before the test inspects what was sent. A 3DES key is process-wide through
 * set3DESKey and is set and cleared within its one test. Tests check both the request bytes and
 * the connection's state and log after retries, timeouts, wrong nonces and size limits.
 */
#include "LogCapture.h"
#include "VeskTestSupport.h"
#include "vesk/KepVeskConnection.h"
#include "vesk/VeskConstants.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <thread>

using namespace vesktest;

namespace {

// What the responder learnt from a request.
struct SeenRequest {
    // Header byte 5: 1 for RC4 and 3 for 3DES, as readRequest handles them.
    uint8_t encryptType = 0;
    // Header bytes 6 to 10, used as the IV for both ciphers.
    ByteBuffer iv;
    ByteBuffer nonce;
    uint8_t operation = 0;
    ByteBuffer pairs;
    // Everything after the IP/MAC block, compared whole against the expected operation tail.
    ByteBuffer rest; // request tail and session element
    std::optional<uint32_t> keyIndex; // the 3DES trailer
    // Filled by serveOne from recvfrom, so answers can report it back as the responder IP.
    sockaddr_in from{};
};

// Reads a request the way a server would: clear header, payload deciphered, fields in order.
std::optional<SeenRequest> readRequest(const ByteBuffer& datagram, const TripleDesKey* key) {
    // The first 11 bytes stay clear; anything shorter cannot be read.
    if (datagram.size() < 11) return std::nullopt;
    SeenRequest seen;
    seen.encryptType = datagram[5];
    seen.iv = Slice(datagram, 6, 5);
    ByteBuffer payload = Slice(datagram, 11, datagram.size() - 11);
    if (seen.encryptType == 1) {
        // RC4 deciphers in place with the header IV and the default shared key.
        Rc4WithIV(payload.data(), payload.size(), seen.iv, DefaultVeskSharedKey());
    } else if (seen.encryptType == 3) {
        // A 3DES payload ends with a clear four-byte key index, cut off before deciphering;
        // decrypt3DES returns the plain length, with 0 taken as failure.
        if (key == nullptr || payload.size() < 4) return std::nullopt;
        seen.keyIndex = ReadWordAt(payload.data() + payload.size() - 4);
        payload.resize(payload.size() - 4);
        const size_t plain = decrypt3DES(*key, payload.data(), payload.size(), seen.iv.data(), seen.iv.size());
        if (plain == 0) return std::nullopt;
        payload.resize(plain);
    }
    // Fields follow in this order: length-prefixed nonce, operation byte, two length-prefixed
    // texts that are not kept, the length-prefixed IP/MAC block, then the rest.
    ByteReader reader(payload.data(), payload.size());
    const auto nonceLength = reader.word();
    if (!nonceLength) return std::nullopt;
    // A nonce shorter than its length word leaves an empty nonce instead of refusing the request.
    seen.nonce = reader.bytes(*nonceLength).value_or(ByteBuffer());
    seen.operation = reader.byte().value_or(0);
    for (int text = 0; text < 2; ++text) {
        const auto length = reader.word();
        if (!length || !reader.bytes(*length)) return std::nullopt;
    }
    const auto pairLength = reader.word();
    if (!pairLength) return std::nullopt;
    seen.pairs = reader.bytes(*pairLength).value_or(ByteBuffer());
    seen.rest = reader.bytes(reader.remaining()).value_or(ByteBuffer());
    return seen;
}

// A UDP server on 127.0.0.1 that answers one request with whatever datagrams `reply` returns.
class Responder {
public:
    using Reply = std::function<std::vector<ByteBuffer>(const SeenRequest&)>;

    // Binding port 0 lets the system pick a free loopback port, read back with getsockname; the
    // serving thread starts at once and handles one datagram.
    explicit Responder(Reply reply, const TripleDesKey* key = nullptr) : reply_(std::move(reply)), key_(key) {
        socket_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serveOne(); });
    }
    // Joining before close keeps the thread from polling a closed descriptor.
    ~Responder() {
        if (thread_.joinable()) thread_.join();
        close(socket_);
    }
    uint16_t port() const { return port_; }
    // Waits for the server to finish and hands back what it saw.
    std::optional<SeenRequest> seen() {
        // Blocks until the single request is served or the 5-second poll gives up.
        if (thread_.joinable()) thread_.join();
        return seen_;
    }

private:
    void serveOne() {
        pollfd readable{socket_, POLLIN, 0};
        // On timeout seen_ stays empty, so seen() returns nullopt.
        if (poll(&readable, 1, 5000) <= 0) return;
        // 65536 bytes holds any UDP datagram, so no request is cut short.
        uint8_t buffer[65536];
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t received =
            recvfrom(socket_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (received <= 0) return;
        seen_ = readRequest(ByteBuffer(buffer, buffer + received), key_);
        // An undecodable request gets no reply, and the connection then waits out its own timeout.
        if (!seen_) return;
        seen_->from = from;
        // Each datagram goes to the sender in list order, letting tests put an empty or wrong
        // datagram before the good one.
        for (const auto& datagram : reply_(*seen_))
            sendto(socket_, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&from), fromLength);
    }

    Reply reply_;
    // Not owned; it points at the test's key, which must outlive the serving thread.
    const TripleDesKey* key_;
    int socket_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
    std::optional<SeenRequest> seen_;
};

// The single active interface becomes the 10-byte IP/MAC block the server sees.
std::vector<KepNetInterface> oneInterface() {
    KepNetInterface nic;
    nic.m_InterfaceDeviceName = "eth0";
    nic.m_InterfaceDeviceType = "Ethernet";
    nic.m_InterfaceIP = "10.1.2.3";
    nic.m_InterfaceMacAddress = "02:AA:BB:CC:DD:EE";
    nic.m_FlagActive = true;
    return {nic};
}

// The answer a server gives to the request; `sizeTo` pads the server name so the
// datagram has exactly that many bytes.
ByteBuffer answerTo(const SeenRequest& request, ByteBuffer data, ByteBuffer trailer = {},
                    std::optional<size_t> sizeTo = std::nullopt, const TripleDesKey* key = nullptr) {
    AnswerFields f;
    // Type 3 with a key, otherwise 1, matching what readRequest accepts.
    f.encryptType = key != nullptr ? 3 : 1;
    f.nonce = request.nonce;
    f.operation = static_cast<uint8_t>(request.operation + 1);
    f.data = std::move(data);
    f.trailer = std::move(trailer);
    // Pads the server name with 'x' so an answer of n bytes grows to exactly sizeTo; sizeTo must
    // be at least n.
    if (sizeTo) f.gardName += std::string(*sizeTo - Answer(f).size(), 'x');
    return Answer(f, DefaultVeskSharedKey(), key);
}

ByteBuffer sourceAddress(const SeenRequest& request) {
    // s_addr is in network order, so the four bytes read as 127, 0, 0, 1 for the loopback sender.
    const auto* bytes = reinterpret_cast<const uint8_t*>(&request.from.sin_addr.s_addr);
    return {bytes, bytes + 4};
}

bool sendStatusV2(KepVeskConnection& connection) {
    // The empty last argument sends the request without a session id.
    return connection.sendRequestForOperation(VESK_OP_SEND_LOGIN_STATUS_V2, "4.9.5.3", "Linux 6.1 X86_64", "");
}

} // namespace

TEST(VeskConnection, LoginStatusV2OverRc4) {
    LogCapture log;
    Responder server([](const SeenRequest& request) {
        // The trailer returns the request's source address, which the connection keeps as the
        // responder IP.
        return std::vector<ByteBuffer>{answerTo(request, Word(0x01010223), sourceAddress(request))};
    });
    KepVeskConnection connection("Ping", "");
    ASSERT_GE(connection.socketRef(), 0);
    ASSERT_TRUE(connection.connectToHost("127.0.0.1", server.port(), oneInterface()));
    ASSERT_TRUE(sendStatusV2(connection));

    const auto seen = server.seen();
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->encryptType, VESK_ENCRYPT_RC4);
    EXPECT_EQ(seen->operation, VESK_OP_SEND_LOGIN_STATUS_V2);
    EXPECT_EQ(seen->pairs, Bytes({10, 1, 2, 3, 0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE}));
    // 0x01010223 decodes as in the state tests: state 3, rekey set.
    EXPECT_EQ(connection.getVeskState(), 3);
    EXPECT_TRUE(connection.isRekey());
    EXPECT_EQ(connection.getResponderIP(), Bytes({127, 0, 0, 1}));
    EXPECT_EQ(connection.getGardName(), "gard.example");
    EXPECT_EQ(connection.dataReceivingStatus(), 1);
    EXPECT_TRUE(log.contains("<connectToHost> Socket connection is established (connect to 127.0.0.1=[127.0.0.1])."));
    EXPECT_TRUE(log.contains("* SEND VESK REQUEST - OP TYPE: 17 *"));
    EXPECT_TRUE(log.contains("(GOOD) Receiving Vesk response packet data. Length="));
    EXPECT_TRUE(log.contains("* VESK Communication: Received Response for op type 18!"));
}

TEST(VeskConnection, TripleDesKeyEnciphersTheRequestAndTheAnswer) {
    TripleDesKey key;
    // The key bytes are simply 0x40, 0x41, … so both ends hold the same value; 77 is the index
    // that must reach the server.
    for (size_t i = 0; i < key.bytes.size(); ++i) key.bytes[i] = static_cast<uint8_t>(0x40 + i);
    ASSERT_TRUE(set3DESKey(key.bytes.data(), key.bytes.size(), 77));
    Responder server(
        [&key](const SeenRequest& request) {
            return std::vector<ByteBuffer>{answerTo(request, Word(1), {}, std::nullopt, &key)};
        },
        &key);
    KepVeskConnection connection("Query", "");
    ASSERT_TRUE(connection.connectToHost("127.0.0.1", server.port(), oneInterface()));
    const bool answered =
        connection.sendRequestForOperation(VESK_OP_SEND_LOGIN_STATUS_V1, "4.9.5.3", "Linux 6.1 X86_64", "SID-1");
    // Cleared before any assertion, so a failing check cannot leave the process-wide key set for
    // later tests.
    set3DESKey(nullptr, 0, 0);
    const auto seen = server.seen();
    ASSERT_TRUE(seen.has_value()) << "the server could not decipher the request";
    EXPECT_EQ(seen->encryptType, VESK_ENCRYPT_3DES);
    // The index arrives in the clear four-byte tail of the 3DES payload.
    EXPECT_EQ(seen->keyIndex, 77u);
    EXPECT_TRUE(answered);
    EXPECT_EQ(connection.getVeskState(), 1);
}

TEST(VeskConnection, SendOperationsCarryTheirTails) {
    // The session id "SID" travels in this fixed element at the end of each request tail below.
    const ByteBuffer sessionElement = Concat({Bytes({0x01, 0x00, 0x00, 0x03}), Text("SID")});
    {
        Responder server([](const SeenRequest& request) {
            return std::vector<ByteBuffer>{answerTo(request, Concat({Word(1), LengthPrefixed("4.4"),
                                                                     LengthPrefixed("https://gard/o.zip")}))};
        });
        KepVeskConnection connection("Query", "");
        ASSERT_TRUE(connection.connectToHost("127.0.0.1", server.port(), oneInterface()));
        EXPECT_TRUE(connection.sendOpswatRequestForOperation(VESK_OP_SEND_OPSWAT_VERSION, "4.9.5.3", "4.3", "Linux",
                                                             "SID"));
        // An OPSWAT request's tail is the length-prefixed local OPSWAT version, then the session
        // element.
        EXPECT_EQ(server.seen()->rest, Concat({LengthPrefixed("4.3"), sessionElement}));
        EXPECT_TRUE(connection.isOpswatUpgrade());
        EXPECT_EQ(connection.getServerOpswatVersion(), "4.4");
    }
    // Operation 21: the OS details go out only when version number and architecture are both given.
    for (bool withArchitecture : {true, false}) {
        Responder server([](const SeenRequest& request) {
            return std::vector<ByteBuffer>{answerTo(request, Word(0))};
        });
        KepVeskConnection connection("Query", "");
        // Pointing at a file that does not exist fixes the text sent under tag 5 to the constant
        // expected below.
        connection.setAgentConfigPath("/nonexistent/setting.xml");
        ASSERT_TRUE(connection.connectToHost("127.0.0.1", server.port(), oneInterface()));
        EXPECT_TRUE(connection.sendRequestForOperation(
            VESK_OP_SEND_URL, "4.9.5.3", std::string("4.3"), "Linux", std::string("13.0"), std::nullopt,
            withArchitecture ? std::optional<std::string>("X86_64") : std::nullopt, "SID"));
        // Without an architecture, the three OS texts are sent as three zero lengths.
        const ByteBuffer osDetails = withArchitecture
                                         ? Concat({LengthPrefixed("13.0"), LengthPrefixed(""), LengthPrefixed("X86_64")})
                                         : Concat({Word(0), Word(0), Word(0)});
        // After the OS details come tagged elements, each a tag byte and a length-prefixed text:
        // 2, 5, 3 and 6, then the session element.
        EXPECT_EQ(server.seen()->rest,
                  Concat({osDetails, Bytes({2}), LengthPrefixed("4.3"), Bytes({5}),
                          LengthPrefixed("47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU="), Bytes({3}),
                          LengthPrefixed("0"), Bytes({6}), LengthPrefixed("0"), sessionElement}))
            << withArchitecture;
    }
}

TEST(VeskConnection, SendingBeforeConnectFailsWithoutTraffic) {
    // Nothing was connected, so sending fails without traffic and no destination is recorded.
    KepVeskConnection connection("Query", "");
    EXPECT_FALSE(sendStatusV2(connection));
    EXPECT_FALSE(connection.destHost().has_value());
}

TEST(VeskConnection, UnresolvableHostFailsToConnect) {
    LogCapture log;
    KepVeskConnection connection("Query", "");
    // The .invalid name cannot resolve, so connect fails, both failure lines are logged and a
    // later send fails too.
    EXPECT_FALSE(connection.connectToHost("gard.nothing.invalid", VESK_UDP_PORT, oneInterface()));
    EXPECT_TRUE(log.contains("<resolveAddr> Address Resolution failed - hostAddr [gard.nothing.invalid]"));
    EXPECT_TRUE(log.contains("<connectToHost> !!! Failed to translate address for gard.nothing.invalid !!!"));
    EXPECT_FALSE(sendStatusV2(connection));
}

TEST(VeskConnection, NoUsableInterfaceMeansNoPacket) {
    LogCapture log;
    KepVeskConnection connection("Query", "");
    // Connecting succeeds with no interfaces, but the send is refused before any packet leaves.
    ASSERT_TRUE(connection.connectToHost("127.0.0.1", VESK_UDP_PORT, {}));
    EXPECT_FALSE(sendStatusV2(connection));
    EXPECT_TRUE(log.contains("!!! VESK PACKET WAS NOT SENT because the network is down?"));
}

TEST(VeskConnection, SilenceTimesOut) {
    LogCapture log;
    // The responder reads the request and sends nothing, so the connection times out.
    Responder server([](const SeenRequest&) { return std::vector<ByteBuffer>{}; });
    KepVeskConnection connection("Ping", "");
    ASSERT_TRUE(connection.connectToHost("127.0.0.1", server.port(), oneInterface()));
    EXPECT_FALSE(sendStatusV2(connection));
    EXPECT_TRUE(log.contains("(BAD) Vesk response packet could be timeout because it received 0 bytes! Interval: 3, 0"));
    // After the timeout the state keeps the 15 that the new request set, and no answer counts as
    // received.
    EXPECT_EQ(connection.getVeskState(), 15);
    EXPECT_EQ(connection.dataReceivingStatus(), 0);
}

TEST(VeskConnection, EmptyDatagramIsSkippedForTheNextAttempt) {
    LogCapture log;
    Responder server([](const SeenRequest& request) {
        // An empty datagram first, then the real answer; the connection logs the empty read and
        // keeps waiting.
        return std::vector<ByteBuffer>{ByteBuffer{}, answerTo(request, Word(1), sourceAddress(request))};
    });
    KepVeskConnection connection("Ping", "");
    ASSERT_TRUE(connection.connectToHost("127.0.0.1", server.port(), oneInterface()));
    EXPECT_TRUE(sendStatusV2(connection));
    EXPECT_TRUE(log.contains("!!! Error on receiving Vesk response packet data size !!! Length=0."));
    EXPECT_EQ(connection.getVeskState(), 1);
}

TEST(VeskConnection, WrongNonceEndsTheExchangeAtOnce) {
    LogCapture log;
    // A bad nonce in the first datagram fails the exchange at once, without waiting for the right
    // one after it.
    Responder server([](const SeenRequest& request) {
        SeenRequest wrong = request;
        wrong.nonce[0] ^= 0x01;
        // The right answer follows, but the connection must not wait for it.
        return std::vector<ByteBuffer>{answerTo(wrong, Word(1), sourceAddress(request)),
                                       answerTo(request, Word(1), sourceAddress(request))};
    });
    KepVeskConnection connection("Ping", "");
    ASSERT_TRUE(connection.connectToHost("127.0.0.1", server.port(), oneInterface()));
    EXPECT_FALSE(sendStatusV2(connection));
    EXPECT_TRUE(log.contains("### Packet nounce mismatches."));
    EXPECT_EQ(connection.getVeskState(), 15);
}

TEST(VeskConnection, LargestAnswerIsAcceptedAndOneByteMoreIsNot) {
    // 2040 bytes is the largest answer accepted over the wire, as in the state tests; 2041 is
    // refused.
    for (size_t size : {size_t{2040}, size_t{2041}}) {
        LogCapture log;
        Responder server([size](const SeenRequest& request) {
            return std::vector<ByteBuffer>{answerTo(request, Word(1), sourceAddress(request), size)};
        });
        KepVeskConnection connection("Ping", "");
        ASSERT_TRUE(connection.connectToHost("127.0.0.1", server.port(), oneInterface()));
        EXPECT_EQ(sendStatusV2(connection), size == 2040) << size;
        if (size == 2041) {
            EXPECT_TRUE(log.contains("### Packet size mismatches. Expect 2041 but get 2041"));
        } else {
            // Padding is appended to the name, so an accepted answer's name still begins with
            // "gard.example".
            EXPECT_EQ(connection.getGardName().rfind("gard.example", 0), 0u);
        }
    }
}
