/*
 * Tests KepVeskRequestPacket::buildPacket by building each expected plaintext by hand from helper
 * pieces and comparing the datagram for every operation and for encryption types 0 (clear), 1 (RC4
 * with the shared key) and 3 (3DES with the slot key). Random draws are scripted, so the IV and
 * nonce are known in advance. makeRequest fills in a request and writes a fresh config file for
 * each case inside a per-process temporary directory. TearDown removes the directory and empties
 * the 3DES slot. Further tests cover refused builds, the IV and nonce ranges, and which network
 * interfaces become address pairs.
 */
#include "LogCapture.h"
#include "VeskTestSupport.h"
#include "vesk/KepVeskRequestPacket.h"
#include "vesk/VeskConstants.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

using namespace vesktest;

namespace {

// Draws: IV 10 20 30 40 (299 → 44), nonce count draw 7 → 6 bytes, then 1..6.
const std::vector<uint32_t> kDraws = {10, 20, 30, 40, 299, 7, 1, 2, 3, 4, 5, 6};
// Each IV byte is its draw mod 255, so 299 gives 44. The nonce has 5 + (draw mod 6) random bytes,
// so 7 gives 6.
const ByteBuffer kIV = {10, 20, 30, 40, 44};
// Six drawn bytes followed by the seven-byte text, 13 bytes in all.
const ByteBuffer kNonce = Concat({Bytes({1, 2, 3, 4, 5, 6}), Text("velgano")});
// Four IPv4 bytes and six MAC bytes, parsed from the mixed-case "00:1a:2B:3c:4D:5e"; the 10
// matches Word(10) in expectedPlain.
const ByteBuffer kPair = {192, 168, 1, 20, 0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
const std::string kVersion = "4.9.5.3";
const std::string kOS = "Linux 6.1.0 X86_64";
// Thirty-six characters, which shows up as 0x24 in the session element of the first session case.
const std::string kSession36 = "0123456789abcdef0123456789abcdef0123";
// SHA-256 of the empty input and of "abc" (FIPS 180-2 examples), in Base64.
const std::string kEmptyFingerprint = "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=";
// A missing config file ("-") and an empty one ("") both produce the empty-input fingerprint in
// the URL cases.
const std::string kAbcFingerprint = "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=";

const ByteBuffer kTripleDesKey = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x23, 0x45, 0x67, 0x89,
                                  0xAB, 0xCD, 0xEF, 0x01, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x01, 0x23};

struct RequestCase {
    std::string name;
    uint8_t operation;
    uint8_t encryptType;
    std::string opswatVersion;
    std::string session;
    // Bytes that only some operations append after the address pair; empty when the operation adds
    // nothing.
    std::string configContent; // "-" for no file
    ByteBuffer expectedTail;
    // Bytes 01 00 00, then the session length in the last byte (0x24 for 36 characters, 0x02 for
    // "S1"), then the session text.
    ByteBuffer expectedSessionElement;
};

// Builds the URL operation's tail: the three agent OS strings, then tagged strings 02 (OPSWAT
// version), 05 (config fingerprint), 03 and 06, the last two always "0".
ByteBuffer op21Tail(const std::string& opswat, const std::string& fingerprint) {
    return Concat({LengthPrefixed("13.0"), LengthPrefixed("22A380"), LengthPrefixed("X86_64"), Bytes({0x02}),
                   LengthPrefixed(opswat), Bytes({0x05}), LengthPrefixed(fingerprint), Bytes({0x03}),
                   LengthPrefixed("0"), Bytes({0x06}), LengthPrefixed("0")});
}

// Field order: packet version 1, encryption type, IV, nonce length and nonce, operation, version
// string, OS string, pair length and pairs, then the tail and the session element. The 4-byte
// length, version, type and 5-byte IV make up the 11-byte clear header.
ByteBuffer expectedPlain(const RequestCase& c) {
    ByteBuffer body = Concat({Bytes({1, c.encryptType}), kIV, Word(static_cast<uint32_t>(kNonce.size())), kNonce,
                              Bytes({c.operation}), LengthPrefixed(kVersion), LengthPrefixed(kOS), Word(10), kPair,
                              c.expectedTail, c.expectedSessionElement});
    // The length field counts its own 4 bytes as well as the body.
    return Concat({Word(static_cast<uint32_t>(body.size() + 4)), body});
}

class RequestPacketTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id in the name keeps test processes that run at the same time from sharing
        // one config file.
        dir_ = std::filesystem::temp_directory_path() / ("vesk-request-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        std::filesystem::remove_all(dir_);
        set3DESKey(nullptr, 0, 0);
    }

    KepVeskRequestPacket makeRequest(const RequestCase& c) {
        KepVeskRequestPacket request(c.operation, kVersion, kOS);
        request.addIpAddr("192.168.1.20", "00:1a:2B:3c:4D:5e");
        request.setAgentOSVersionInfo("13.0", "22A380", "X86_64");
        request.setOpswatVersion(c.opswatVersion);
        request.setPSessionID(c.session);
        const auto configPath = dir_ / "setting.xml";
        // Removed first, so a "-" case never sees a file left by the case before it.
        std::filesystem::remove(configPath);
        if (c.configContent != "-") std::ofstream(configPath, std::ios::binary) << c.configContent;
        request.setAgentConfigPath(configPath.string());
        // Each request gets a new scripted source, so every case draws the same IV and nonce.
        request.setRandomSource(Scripted(kDraws));
        return request;
    }

    std::filesystem::path dir_;
};

const std::vector<RequestCase>& requestCases() {
    static const std::vector<RequestCase> cases = {
        {"status v1 clear", VESK_OP_SEND_LOGIN_STATUS_V1, 0, "", "", "-", {}, {}},
        {"status v1 rc4", VESK_OP_SEND_LOGIN_STATUS_V1, 1, "", "", "-", {}, {}},
        {"status v2 rc4 with session", VESK_OP_SEND_LOGIN_STATUS_V2, 1, "", kSession36, "-", {},
         Concat({Bytes({0x01, 0x00, 0x00, 0x24}), Text(kSession36)})},
        {"status v2 3des with session", VESK_OP_SEND_LOGIN_STATUS_V2, 3, "", "S1", "-", {},
         Concat({Bytes({0x01, 0x00, 0x00, 0x02}), Text("S1")})},
        {"providers rc4", VESK_OP_SEND_PROVIDER_LIST, 1, "4.3", "", "-", {}, {}}, // OPSWAT not sent for op 1
        {"agent version 3des", VESK_OP_SEND_AGENT_VERSION, 3, "", "", "-", {}, {}},
        {"availability clear", VESK_OP_SEND_AGENT_AVAILABILITY, 0, "", "", "-", {}, {}},
        {"vpn delay rc4", VESK_OP_SEND_VPN_SSO_DELAY, 1, "", "", "-", {}, {}},
        {"opswat rc4", VESK_OP_SEND_OPSWAT_VERSION, 1, "4.3.1", "", "-", LengthPrefixed("4.3.1"), {}},
        {"opswat empty clear", VESK_OP_SEND_OPSWAT_VERSION, 0, "", "", "-", Word(0), {}},
        {"urls clear no config", VESK_OP_SEND_URL, 0, "", "", "-", op21Tail("", kEmptyFingerprint), {}},
        {"urls rc4 config abc", VESK_OP_SEND_URL, 1, "4.3.1", "SID", "abc", op21Tail("4.3.1", kAbcFingerprint),
         Concat({Bytes({0x01, 0x00, 0x00, 0x03}), Text("SID")})},
        {"urls 3des", VESK_OP_SEND_URL, 3, "", "", "", op21Tail("", kEmptyFingerprint), {}},
    };
    return cases;
}

} // namespace

TEST_F(RequestPacketTest, EveryOperationAndEncryptionMatchesTheHandBuiltBytes) {
    // This index must appear, big-endian, as the last four bytes of every 3DES datagram.
    ASSERT_TRUE(set3DESKey(kTripleDesKey.data(), kTripleDesKey.size(), 0x0A0B0C0D));
    // A separate copy of the slot bytes, used to decrypt independently of the slot.
    TripleDesKey key;
    std::copy(kTripleDesKey.begin(), kTripleDesKey.end(), key.bytes.begin());

    for (const auto& c : requestCases()) {
        SCOPED_TRACE(c.name);
        KepVeskRequestPacket request = makeRequest(c);
        const auto datagram = request.buildPacket(c.encryptType);
        ASSERT_TRUE(datagram.has_value());
        const ByteBuffer plain = expectedPlain(c);
        // Everything after the 11-byte clear header; this is what the ciphers transform.
        const ByteBuffer plainPayload = Slice(plain, 11, plain.size() - 11);

        EXPECT_EQ(request.nounceData(), kNonce);
        EXPECT_EQ(request.packetIV(), kIV);
        // isEncrypted reports true after every successful build, including the clear type 0.
        EXPECT_TRUE(request.isEncrypted());
        // The clear header: length of the plaintext, version, type, IV.
        EXPECT_EQ(Slice(*datagram, 0, 11), Slice(plain, 0, 11));

        if (c.encryptType == 0) {
            EXPECT_EQ(*datagram, plain);
            EXPECT_EQ(request.packetLength(), plain.size());
        } else if (c.encryptType == 1) {
            ASSERT_EQ(datagram->size(), plain.size());
            ByteBuffer payload = Slice(*datagram, 11, datagram->size() - 11);
            EXPECT_NE(payload, plainPayload);
            Rc4WithIV(payload.data(), payload.size(), kIV, DefaultVeskSharedKey());
            EXPECT_EQ(payload, plainPayload);
            EXPECT_EQ(request.packetLength(), plain.size());
        } else {
            // The sender always pads by 1 to 8 bytes of 0x10. For example, a 61-byte payload pads
            // to 64, and a 64-byte payload pads to 72.
            const size_t padded = plainPayload.size() + (8 - plainPayload.size() % 8);
            const size_t cipherLength = padded + 8;
            ASSERT_EQ(datagram->size(), 11 + cipherLength + 4);
            EXPECT_EQ(Slice(*datagram, datagram->size() - 4, 4), Word(0x0A0B0C0D));
            // packetLength counts the header and ciphertext but not the trailing 4-byte key index.
            EXPECT_EQ(request.packetLength(), 11 + cipherLength);
            ByteBuffer payload = Slice(*datagram, 11, cipherLength);
            // Decryption strips only the cipher's own block and returns the length including the
            // sender's padding.
            ASSERT_EQ(decrypt3DES(key, payload.data(), payload.size(), kIV.data(), kIV.size()), padded);
            EXPECT_EQ(Slice(payload, 0, plainPayload.size()), plainPayload);
            EXPECT_EQ(Slice(payload, plainPayload.size(), padded - plainPayload.size()),
                      ByteBuffer(padded - plainPayload.size(), 0x10));
        }
    }
}

TEST_F(RequestPacketTest, LengthOfASimpleRequestFollowsTheRule) {
    KepVeskRequestPacket request = makeRequest(requestCases()[1]);
    const auto datagram = request.buildPacket(VESK_ENCRYPT_RC4);
    ASSERT_TRUE(datagram.has_value());
    // The 23 fixed bytes are 4 (length), 1 (version), 1 (type), 4 (nonce length), 1 (operation), 4
    // + 4 (string prefixes) and 4 (pair length). With a 5-byte IV, a 13-byte nonce, 7 + 18 string
    // bytes and a 10-byte pair, the total is 76.
    const size_t expected = 23 + 5 + kNonce.size() + kVersion.size() + kOS.size() + 10;
    EXPECT_EQ(datagram->size(), expected);
    EXPECT_EQ(Slice(*datagram, 0, 4), Word(static_cast<uint32_t>(expected)));
}

// Each refusal returns no datagram. The cases are no address pair (the only refusal whose log is
// checked), an empty version, an empty OS string, 3DES with an empty slot, type 2, and a 3DES
// payload that pads to 2040 or more.
TEST_F(RequestPacketTest, RefusesIncompleteOrUnencipherableRequests) {
    LogCapture log;
    KepVeskRequestPacket noPairs(VESK_OP_SEND_LOGIN_STATUS_V2, kVersion, kOS);
    EXPECT_EQ(noPairs.buildPacket(VESK_ENCRYPT_RC4), std::nullopt);
    EXPECT_TRUE(log.contains("IP/MAC pair data length = 0"));

    KepVeskRequestPacket noVersion(VESK_OP_SEND_LOGIN_STATUS_V2, "", kOS);
    noVersion.addIpMacPair({10, 0, 0, 1}, {1, 2, 3, 4, 5, 6});
    EXPECT_EQ(noVersion.buildPacket(VESK_ENCRYPT_RC4), std::nullopt);

    KepVeskRequestPacket noOS(VESK_OP_SEND_LOGIN_STATUS_V2, kVersion, "");
    noOS.addIpMacPair({10, 0, 0, 1}, {1, 2, 3, 4, 5, 6});
    EXPECT_EQ(noOS.buildPacket(VESK_ENCRYPT_RC4), std::nullopt);

    KepVeskRequestPacket request(VESK_OP_SEND_LOGIN_STATUS_V2, kVersion, kOS);
    request.addIpMacPair({10, 0, 0, 1}, {1, 2, 3, 4, 5, 6});
    EXPECT_EQ(request.buildPacket(VESK_ENCRYPT_3DES), std::nullopt) << "no 3DES key set";
    EXPECT_EQ(request.buildPacket(2), std::nullopt) << "unknown encryption type";

    // A payload whose padded length reaches 2040 bytes is never sent, in clear or otherwise.
    ASSERT_TRUE(set3DESKey(kTripleDesKey.data(), kTripleDesKey.size(), 1));
    // A 2000-character session pushes the padded payload past 2040 bytes.
    request.setPSessionID(std::string(2000, 's'));
    EXPECT_EQ(request.buildPacket(VESK_ENCRYPT_3DES), std::nullopt);
    EXPECT_TRUE(request.buildPacket(VESK_ENCRYPT_RC4).has_value()) << "the bound is a 3DES rule";
}

// From the scripted draws, 254 stays 254, 255 becomes 0, 509 becomes 254, and 0xFFFFFFFF becomes 0
// (it is a multiple of 255). The count draw 5 selects 5 + 5 = 10 nonce bytes, all taken from the
// following 9s.
TEST_F(RequestPacketTest, IVAndNonceStayInTheirRanges) {
    // Boundary draws: 254 stays, 255 wraps to 0, r mod 6 picks 5 or 10 random bytes.
    KepVeskRequestPacket edge(VESK_OP_SEND_LOGIN_STATUS_V2, kVersion, kOS);
    edge.addIpMacPair({10, 0, 0, 1}, {1, 2, 3, 4, 5, 6});
    edge.setRandomSource(Scripted({254, 255, 509, 0xFFFFFFFF, 1, 5, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9}));
    ASSERT_TRUE(edge.buildPacket(VESK_ENCRYPT_NONE));
    EXPECT_EQ(edge.packetIV(), Bytes({254, 0, 254, 0, 1}));
    EXPECT_EQ(edge.nounceData(), Concat({ByteBuffer(10, 9), Text("velgano")}));

    KepVeskRequestPacket request(VESK_OP_SEND_LOGIN_STATUS_V2, kVersion, kOS);
    request.addIpMacPair({10, 0, 0, 1}, {1, 2, 3, 4, 5, 6});
    std::set<size_t> lengthsSeen;
    // The same request is built 300 times without a script, drawing a new IV and nonce each time.
    // The nonce length must stay between 12 and 17 and every random byte at or below 254.
    for (int i = 0; i < 300; ++i) {
        ASSERT_TRUE(request.buildPacket(VESK_ENCRYPT_RC4));
        const ByteBuffer& nonce = request.nounceData();
        ASSERT_GE(nonce.size(), 12u);
        ASSERT_LE(nonce.size(), 17u);
        EXPECT_EQ(Slice(nonce, nonce.size() - 7, 7), Text("velgano"));
        // Only the random prefix is range-checked; the last seven bytes are the fixed text.
        for (size_t k = 0; k + 7 < nonce.size(); ++k) EXPECT_LE(nonce[k], 254);
        for (uint8_t b : request.packetIV()) EXPECT_LE(b, 254);
        EXPECT_EQ(request.packetIV().size(), 5u);
        lengthsSeen.insert(nonce.size());
    }
    // Over 300 builds, all six random lengths from 5 to 10 must turn up.
    EXPECT_EQ(lengthsSeen.size(), 6u) << "all six nonce lengths appear";
}

// Only active interfaces of type Ethernet or ppp that have an address become pairs, and they keep
// their input order. A missing MAC is written as six zero bytes.
TEST_F(RequestPacketTest, PairsComeFromActiveInterfacesWithAnAddressInOrder) {
    auto nic = [](std::string type, std::string ip, std::string mac, bool active) {
        KepNetInterface record;
        record.m_InterfaceDeviceType = std::move(type);
        record.m_InterfaceIP = std::move(ip);
        record.m_InterfaceMacAddress = std::move(mac);
        record.m_FlagActive = active;
        return record;
    };
    const std::vector<KepNetInterface> nics = {
        nic("Ethernet", "10.0.0.2", "02:00:00:00:00:02", true),
        nic("Ethernet", "10.0.0.3", "02:00:00:00:00:03", false), // inactive
        nic("Loopback", "127.0.0.1", "00:00:00:00:00:00", true), // not Ethernet or PPP
        nic("Ethernet", "", "02:00:00:00:00:04", true),          // no address
        nic("ppp", "10.9.0.1", "", true),                        // PPP without MAC still counts
    };
    KepVeskRequestPacket request;
    request.addIpMacPairFromNicArray(nics);
    EXPECT_EQ(request.ipMacPairData(),
              Concat({Bytes({10, 0, 0, 2, 2, 0, 0, 0, 0, 2}), Bytes({10, 9, 0, 1, 0, 0, 0, 0, 0, 0})}));
}
