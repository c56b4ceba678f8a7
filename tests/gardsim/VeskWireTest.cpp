// Vesk requests and answers against byte vectors laid out by hand from the packet
// format (RC4 and 3DES ciphertexts computed outside this code base).
#include "GardsimTestSupport.h"

#include "logic/VeskAnswer.h"
#include "logic/VeskCrypto.h"
#include "logic/VeskRequest.h"
#include "logic/VeskResponder.h"
#include "logic/VeskService.h"

#include <gtest/gtest.h>

using namespace gardsim;

namespace {

// Key for encryption type 1 (RC4): the RC4 request and answer vectors below were encrypted under
// these 16 bytes.
const Bytes kSharedKey = BytesOf("KepVeskSharedKey");
// Three 8-byte parts, 24 bytes in all. Keys() registers them under index 7, so datagrams of type 3
// must name index 7.
const Bytes kTripleDesKey = Hex("0123456789abcdef fedcba9876543210 89abcdef01234567");

// Header of a 70-byte request: length, version 1, type, IV 01..05.
Bytes Header(uint8_t type) { return Hex("00000046 | 01 | 0" + std::to_string(type) + " | 0102030405"); }

// Payload of operation `op` from one interface, no session: nonce, op, agent version
// "4.9.5.3", OS "LINUX_64_12_0", pair 192.168.1.20 / 00:1B:63:0A:BC:DE.
Bytes Payload(const std::string& op) {
    // Spaces and '|' in these Hex strings only separate fields. The payload adds up to 59 bytes:
    // 4+12 nonce, 1 op, 4+7 agent version, 4+13 OS text and 4+10 address pair. With the 11-byte
    // header that gives the 70 (0x46) of Header().
    return Hex("0000000c 0a0b0c0d0e 76656c67616e6f | " + op +
               " | 00000007 342e392e352e33 | 0000000d 4c494e55585f36345f31325f30 | 0000000a c0a80114 001b630abcde");
}

// Takes the first vector by value and appends to that copy, so callers can nest Concat freely
// without changing their inputs.
Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Keyring with only 3DES index 7. The refusal of index 8 below depends on no other index being
// present.
VeskKeyring Keys() { return VeskKeyring{kSharedKey, {{7, kTripleDesKey}}}; }

// Decrypting the RC4 datagram must reproduce the header followed by the hand-made payload of
// operation 0x11 (17), so plaintext covers the header bytes too.
TEST(VeskRequestVectors, ReadsAnRc4RequestFieldByField) {
    const Bytes datagram = Concat(Header(1), Hex("efdc3a11383b9ede6382380e3c60826d4ca2f6e71d407932e1808281e085e6e358b1"
                                                 "31a543712d2f74c94abb87ecc2cbf7a433b7b6b7142b772900"));
    const VeskRequestReading reading = ReadVeskRequest(datagram, Keys(), VeskTransport::Udp);
    ASSERT_TRUE(reading.answerable);
    // Streaming front() is evaluated only when the EXPECT fails, that is when violations is
    // non-empty, so front() never reads an empty vector.
    EXPECT_TRUE(reading.violations.empty()) << reading.violations.front();
    const VeskRequest& r = reading.request;
    EXPECT_EQ(r.lengthField, 70u);
    EXPECT_EQ(r.encryptType, 1);
    EXPECT_EQ(r.nonce, Hex("0a0b0c0d0e 76656c67616e6f"));
    EXPECT_EQ(r.operation, 17);
    EXPECT_EQ(r.agentVersion, "4.9.5.3");
    EXPECT_EQ(r.osText, "LINUX_64_12_0");
    ASSERT_EQ(r.addressPairs.size(), 1u);
    EXPECT_EQ(r.addressPairs[0].ip, "192.168.1.20");
    EXPECT_EQ(r.addressPairs[0].mac, "00:1B:63:0A:BC:DE");
    EXPECT_FALSE(r.sessionId.has_value());
    EXPECT_EQ(r.plaintext, Concat(Header(1), Payload("11")));
}

// The 64 ciphertext bytes are the 59-byte payload plus five padding bytes. The key index follows
// as a 4-byte trailer. The header still says 70, the unpadded 11+59, although the datagram is 79
// bytes, and no violation is expected.
TEST(VeskRequestVectors, ReadsATripleDesRequestByItsKeyIndex) {
    // Ciphertext of the payload padded with five 0x10 bytes, IV 0102030405010203.
    const Bytes ciphertext = Hex("478a67949601bf1f7805273a34558a875940934cf3ff1725a485b546681e3be06243943df2a23a6f"
                                 "2f8862ed208753105cd9d25143de38df59c232a75ae97a96c70c1686ef1adcb3");
    const Bytes datagram = Concat(Concat(Header(3), ciphertext), Hex("00000007"));
    const VeskRequestReading reading = ReadVeskRequest(datagram, Keys(), VeskTransport::Udp);
    ASSERT_TRUE(reading.answerable);
    EXPECT_TRUE(reading.violations.empty()) << reading.violations.front();
    EXPECT_EQ(reading.request.keyIndex, 7u);
    EXPECT_EQ(reading.request.operation, 3);
    EXPECT_EQ(reading.request.plaintext, Concat(Header(3), Payload("03")));

    // Same ciphertext under trailer index 8, which Keys() does not hold. Without the key the
    // request cannot be decrypted, so it is refused rather than merely noted.
    const Bytes unknownIndex = Concat(Concat(Header(3), ciphertext), Hex("00000008"));
    const VeskRequestReading refused = ReadVeskRequest(unknownIndex, Keys(), VeskTransport::Udp);
    EXPECT_FALSE(refused.answerable);
    EXPECT_EQ(refused.violations.back(), "3DES key index 8 was never handed out");
}

// Encryption type 0 is accepted here because the transport is HTTPS. The session element is a
// 4-byte header whose first byte is 0x01, followed by the session text.
TEST(VeskRequestVectors, ReadsTheTailsOfOperations19And21AndTheSessionElement) {
    // Operation 19 with OPSWAT version "1.2" and the session "AB".
    Bytes tail19 = Concat(Payload("13"), Hex("00000003 312e32 | 01000002 4142"));
    // 0x53 = 83 = 70 + 13 bytes of tail: 4+3 for the OPSWAT version and 4+2 for the session
    // element.
    Bytes datagram = Concat(Hex("00000053 01 00 0102030405"), tail19);
    VeskRequestReading reading = ReadVeskRequest(datagram, Keys(), VeskTransport::Https);
    ASSERT_TRUE(reading.answerable);
    EXPECT_TRUE(reading.violations.empty()) << reading.violations.front();
    EXPECT_EQ(reading.request.opswatVersion, "1.2");
    EXPECT_EQ(reading.request.sessionId, "AB");

    // Operation 21: OS version "12", build "0", architecture "X86_64", then the tagged
    // versions: OPSWAT empty, fingerprint "Zg==", posture "0", logout "0".
    Bytes tail21 = Concat(Payload("15"), Hex("00000002 3132 | 00000001 30 | 00000006 5838365f3634 | 02 00000000 |"
                                             "05 00000004 5a673d3d | 03 00000001 30 | 06 00000001 30"));
    // 0x75 = 117 = 70 + 47 bytes of tail. The three plain fields take 6+5+10, and each tagged
    // version is one tag byte then 4+n bytes (5, 9, 6 and 6).
    datagram = Concat(Hex("00000075 01 00 0102030405"), tail21);
    reading = ReadVeskRequest(datagram, Keys(), VeskTransport::Https);
    ASSERT_TRUE(reading.answerable);
    EXPECT_TRUE(reading.violations.empty()) << reading.violations.front();
    EXPECT_EQ(reading.request.osVersionNumber, "12");
    EXPECT_EQ(reading.request.osBuildNumber, "0");
    EXPECT_EQ(reading.request.osArchitecture, "X86_64");
    EXPECT_EQ(reading.request.opswatVersion, "");
    EXPECT_EQ(reading.request.configFingerprint, "Zg==");
}

// Expected result of one malformed datagram: answerable tells whether the reader should still
// produce an answer, and violation is one message that must appear among those reported.
struct BrokenRequest {
    const char* name;
    Bytes datagram;
    VeskTransport transport;
    bool answerable;
    const char* violation;
};

// Breaks split in two groups. Some leave the request answerable and are only reported: length,
// version, clear over UDP, IV, nonce, address pair, session, stray bytes. Others make it
// unanswerable: short header, unknown type or operation, truncated field. Several cases adjust the
// length field so that only the intended fault shows, e.g. 0x45 = 69 for the 11-byte nonce.
TEST(VeskRequestVectors, NamesEveryBreakOfTheFormat) {
    const Bytes good = Payload("03");
    const std::vector<BrokenRequest> cases = {
        {"short", Hex("00000046 01 00 0102"), VeskTransport::Https, false, "8 bytes are shorter than the 11-byte header"},
        {"length off by one", Concat(Hex("00000047 01 00 0102030405"), good), VeskTransport::Https, true,
         "length field 71, but 70 bytes arrived"},
        {"version", Concat(Hex("00000046 02 00 0102030405"), good), VeskTransport::Https, true, "packet version 2, expected 1"},
        {"clear over UDP", Concat(Hex("00000046 01 00 0102030405"), good), VeskTransport::Udp, true,
         "encryption type 0 over UDP (only the HTTPS body travels in clear)"},
        {"IV 255", Concat(Hex("00000046 01 00 01020304ff"), good), VeskTransport::Https, true,
         "IV byte 4 is 255, outside the generator's range 0-254"},
        {"unknown type", Concat(Hex("00000046 01 02 0102030405"), good), VeskTransport::Https, false,
         "unknown encryption type 2"},
        {"nonce marker", Concat(Hex("00000046 01 00 0102030405"),
                                Hex("0000000c 0a0b0c0d0e 76656c67616e70 03 00000007 342e392e352e33 0000000d "
                                    "4c494e55585f36345f31325f30 0000000a c0a80114 001b630abcde")),
         VeskTransport::Https, true, "nonce does not end in \"velgano\""},
        {"nonce length", Concat(Hex("00000045 01 00 0102030405"),
                                Hex("0000000b 0a0b0c0d 76656c67616e6f 03 00000007 342e392e352e33 0000000d "
                                    "4c494e55585f36345f31325f30 0000000a c0a80114 001b630abcde")),
         VeskTransport::Https, true, "nonce length 11 outside 12-17"},
        {"unknown operation", Concat(Hex("00000046 01 00 0102030405"), Payload("05")), VeskTransport::Https, false,
         "unknown operation code 5"},
        {"half pair", Concat(Hex("00000045 01 00 0102030405"),
                             Hex("0000000c 0a0b0c0d0e 76656c67616e6f 03 00000007 342e392e352e33 0000000d "
                                 "4c494e55585f36345f31325f30 00000009 c0a80114 001b630abc")),
         VeskTransport::Https, true, "address-pair data of 9 bytes is not a multiple of 10"},
        {"session tag", Concat(Hex("0000004b 01 00 0102030405"), Concat(good, Hex("02000001 41"))), VeskTransport::Https,
         true, "session element header 0x02000001 does not start with 0x01"},
        {"stray bytes", Concat(Hex("00000048 01 00 0102030405"), Concat(good, Hex("0000"))), VeskTransport::Https, true,
         "2 stray bytes after the last field"},
        {"truncated OS text", Concat(Hex("00000030 01 00 0102030405"),
                                     Hex("0000000c 0a0b0c0d0e 76656c67616e6f 03 00000007 342e392e352e33 0000000d 4c49")),
         VeskTransport::Https, false, "OS text runs past the end of the payload"},
    };
    // Each expected message may sit anywhere in the list, so extra violations from the same
    // datagram do not fail the case. On a miss the first reported violation, or "no violation", is
    // printed.
    for (const auto& c : cases) {
        const VeskRequestReading reading = ReadVeskRequest(c.datagram, Keys(), c.transport);
        EXPECT_EQ(reading.answerable, c.answerable) << c.name;
        EXPECT_NE(std::find(reading.violations.begin(), reading.violations.end(), c.violation), reading.violations.end())
            << c.name << ": " << (reading.violations.empty() ? "no violation" : reading.violations.front());
    }
}

// With the encryption type left unset, BuildVeskAnswer produces type byte 01 and encrypts under
// the shared key, so no 3DES key is passed. 0x35 = 53 bytes sent in all.
TEST(VeskAnswerVectors, BuildsRc4AndTripleDesAnswers) {
    VeskAnswer answer;
    answer.iv = Hex("0a0b0c0d0e");
    answer.nonce = Hex("0a0b0c0d0e 76656c67616e6f");
    answer.serverName = "gard-test";
    answer.operation = 18;
    answer.data = Hex("04000021 c0a80114");
    EXPECT_EQ(BuildVeskAnswer(answer, kSharedKey, {}),
              Hex("00000035 01 01 0a0b0c0d0e | b0dcdee881c6d0b88f889d74c94a558b59f6b0d3ca07197245063d4a09845a158a51d3a2"
                  "07518ccd7ba1"));

    // 3DES pads the plaintext to 48 ciphertext bytes and needs the key passed as the third
    // argument.
    answer.encryptType = 3;
    answer.operation = 4;
    answer.data = Hex("04000021");
    // The length field counts the bytes sent: 11 + 48 of ciphertext.
    EXPECT_EQ(BuildVeskAnswer(answer, kSharedKey, kTripleDesKey),
              Hex("0000003b 01 03 0a0b0c0d0e | adba676a437c2a8d24e9e70a513141a5570b131677c22d2b0ffb574778f71ddd411611e1"
                  "d8c2e1f983d026656df1b27b"));

    // In clear, 2000 data bytes plus the header, nonce and other fields exceed the 2040-byte
    // limit, so no answer is built rather than a truncated one.
    answer.encryptType = 0;
    answer.data.assign(2000, 0);
    EXPECT_FALSE(BuildVeskAnswer(answer, kSharedKey, {}).has_value()) << "over 2040 bytes";
}

// CountingRandom(0x0a) makes the server's IV 0a0b0c0d0e. With the echoed nonce and the asker's
// c0a80114 in the data, the answer to operation 17 equals the operation-18 vector built in
// BuildsRc4AndTripleDesAnswers.
TEST(VeskService, AnswersTheRequestWithItsCipherNonceAndTheAskersAddress) {
    Scenario scenario;
    scenario.serverName = "gard-test";
    scenario.tripleDesKeys = {{7, kTripleDesKey}};
    ServerState state(CountingRandom(0x0a));
    // Access is keyed by the MAC of the request's address pair. Marking it LoggedIn fixes the
    // status data the answer carries.
    state.setAccess({"00:1B:63:0A:BC:DE"}, AccessState::LoggedIn);
    const VeskAsker asker{Hex("c0a80114"), "10.0.0.1"};

    const Bytes request = Concat(Header(1), Hex("efdc3a11383b9ede6382380e3c60826d4ca2f6e71d407932e1808281e085e6e358b1"
                                                "31a543712d2f74c94abb87ecc2cbf7a433b7b6b7142b772900"));
    const VeskOutcome outcome = AnswerVeskRequest(request, VeskTransport::Udp, scenario, state, asker);
    EXPECT_EQ(outcome.answer, Hex("00000035 01 01 0a0b0c0d0e | b0dcdee881c6d0b88f889d74c94a558b59f6b0d3ca0719724506"
                                  "3d4a09845a158a51d3a207518ccd7ba1"));

    // Naming operation 17 as silent suppresses the answer entirely. The record still gets an
    // "unanswered" entry giving the reason.
    scenario.silentOperations = {17};
    const VeskOutcome silent = AnswerVeskRequest(request, VeskTransport::Udp, scenario, state, asker);
    EXPECT_FALSE(silent.answer.has_value());
    EXPECT_EQ(silent.record.find("unanswered")->dump(), "\"the scenario keeps this operation silent\"");
}

// The answer to this type-3 request equals the operation-4 3DES vector, so the reply reuses the
// request's cipher and key index 7.
TEST(VeskService, AnswersATripleDesRequestUnderTheSameKey) {
    Scenario scenario;
    scenario.serverName = "gard-test";
    scenario.tripleDesKeys = {{7, kTripleDesKey}};
    scenario.sessionId = "S1";
    ServerState state(CountingRandom(0x0a));
    state.setAccess({"00:1B:63:0A:BC:DE"}, AccessState::LoggedIn);
    // Operation 3 under key 7 (the vector of ReadsATripleDesRequestByItsKeyIndex).
    const Bytes request = Concat(Concat(Header(3), Hex("478a67949601bf1f7805273a34558a875940934cf3ff1725a485b546681e3be0"
                                                       "6243943df2a23a6f2f8862ed208753105cd9d25143de38df59c232a75ae97a96"
                                                       "c70c1686ef1adcb3")),
                                 Hex("00000007"));
    const VeskOutcome outcome = AnswerVeskRequest(request, VeskTransport::Udp, scenario, state, {Hex("c0a80114"), "h"});
    EXPECT_EQ(outcome.answer, Hex("0000003b 01 03 0a0b0c0d0e | adba676a437c2a8d24e9e70a513141a5570b131677c22d2b0ffb5747"
                                  "78f71ddd411611e1d8c2e1f983d026656df1b27b"));

    // The same request with a session element the server never handed out.
    Bytes withSession = Concat(Payload("03"), Hex("01000002 5332"));
    // 0x4c = 76 = 70 + 6 for the session element. Sent in clear over HTTPS, so no key is needed.
    // "S2" differs from the scenario's "S1", and only the recorded violation is checked.
    withSession = Concat(Hex("0000004c 01 00 0102030405"), withSession);
    const VeskOutcome noted = AnswerVeskRequest(withSession, VeskTransport::Https, scenario, state, {Hex("c0a80114"), "h"});
    EXPECT_EQ(noted.record.find("violations")->dump(), "[\"session identifier \\\"S2\\\" was never handed out\"]");
}

// The expected words are written as the four answer bytes read big-endian.
TEST(StatusWord, SetsTheBitsOfTheStatusAnswer) {
    StatusSpec status;
    status.loggedInState = 3;
    status.deviceState = 2;
    status.layer3 = true;
    status.rekey = true;
    status.dynamicUrls = false;
    EXPECT_EQ(ComposeStatusWord(status, AccessState::LoggedIn), 0x01010223u);  // the bytes 01 01 02 23
    // Changing only the access state from LoggedIn to LoggedOut turns the low byte 0x23 into 0x00;
    // the upper three bytes 01 01 02 come from the spec either way.
    EXPECT_EQ(ComposeStatusWord(status, AccessState::LoggedOut), 0x01010200u);
    EXPECT_EQ(ComposeStatusWord(StatusSpec{}, AccessState::Quarantined), 0x04000002u);
    StatusSpec flags;
    flags.dynamicUrls = false;
    flags.inVpnTable = flags.winAdSso = flags.osMismatch = flags.failOpen = flags.failClose = true;
    flags.vpnSsoRequired = flags.rimoV2SsoRequired = flags.syncRetry = flags.rediscovery = flags.fastOpswat = true;
    // dynamicUrls is switched off first so that only the ten flags set here contribute to
    // 0x189E00D0.
    EXPECT_EQ(ComposeStatusWord(flags, AccessState::LoggedOut), 0x189E00D0u);
}

// Answer data of the other operations, laid out by hand.
TEST(VeskResponder, AnswersEachOperationFromTheScenario) {
    Scenario scenario;
    scenario.providers = {{"AB", true}, {"C", false}};
    scenario.agentUpgrade = {"10.0.0", true, false};
    scenario.vpnSsoDelay = 30;
    scenario.opswat = {"4.3", "http://{server}/opswat.zip", true};
    scenario.dynamicUrls = {{0, "https://{server}/dyn/login", "", std::nullopt, false, "", true, ""},
                            {5, "http://{server}/setting.xml", "7", std::nullopt, false, "x", true, "Zg=="}};
    // CountingRandom(0) gives a fixed, repeatable server state for these tests.
    ServerState state(CountingRandom(0));
    const VeskAsker asker{Hex("c0a80114"), "10.0.0.1"};
    VeskRequest request;
    // Every call overwrites the operation and both optional fields on the shared request, so a
    // value from an earlier call never leaks into the next.
    auto answer = [&](uint8_t op, std::optional<std::string> opswat = std::nullopt,
                      std::optional<std::string> fingerprint = std::nullopt) {
        request.operation = op;
        request.opswatVersion = opswat;
        request.configFingerprint = fingerprint;
        return VeskAnswerData(request, scenario, state, asker);
    };
    // Each provider is its default flag, its name and a separator byte: AB is marked 01, C is
    // marked 00.
    EXPECT_EQ(answer(1), Hex("01 4142 3b | 00 43 3b"));
    EXPECT_EQ(answer(7), Hex("00000001 31302e302e30"));
    EXPECT_EQ(answer(9), Hex("00000000"));
    EXPECT_EQ(answer(15), Hex("0000001e"));
    EXPECT_EQ(answer(19, "4.2.9"), Hex("00000003 | 00000003 342e33 | 0000001a " + HexOf(BytesOf("http://10.0.0.1/opswat.zip"))));
    EXPECT_EQ(answer(19, "4.3.0"), Hex("00000000 | 00000003 342e33 | 0000001a " + HexOf(BytesOf("http://10.0.0.1/opswat.zip"))));
    // Configuration record only while the agent's fingerprint differs, with bit 0 set.
    const std::string posture = "00 00000000 0000001a " + HexOf(BytesOf("https://10.0.0.1/dyn/login")) + " 00000000";
    // "Zm9v" differs from the type-5 entry's "Zg==", so two records follow (count 2): the type-0
    // posture record, then the configuration record carrying the flag word and the text "7".
    EXPECT_EQ(answer(21, "", "Zm9v"), Hex("00000002 | " + posture + " | 05 00000001 0000001b " +
                                          HexOf(BytesOf("http://10.0.0.1/setting.xml")) + " 00000001 37"));
    EXPECT_EQ(answer(21, "", "Zg=="), Hex("00000001 | " + posture));

    // With no providers the data is a single 00 byte rather than empty.
    scenario.providers.clear();
    EXPECT_EQ(answer(1), Hex("00"));
}

}  // namespace
