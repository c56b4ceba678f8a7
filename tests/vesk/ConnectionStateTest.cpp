/*
 * Tests KepVeskConnectionState without a network. Each test builds a request through the fixture,
 * feeds a hand-made answer datagram to verifyResponseAndSavePacketInfoFromData, and checks the
 * values the state keeps afterwards. sent() must run before answer(), because the answer echoes
 * the request's nonce and uses the request's operation plus one; exchange() does both in that
 * order. The scripted random source pins the nonce to kNonce, so answers can be built without
 * reading the request back. Cases cover the header checks and the login status, provider list,
 * agent and OPSWAT version, availability, VPN delay and dynamic URL payloads.
 */
#include "LogCapture.h"
#include "VeskTestSupport.h"
#include "vesk/KepVeskConnectionState.h"
#include "vesk/VeskConstants.h"

#include <gtest/gtest.h>

using namespace vesktest;

namespace {

// Five counting bytes followed by text; sent() asserts that every request it builds carries
// exactly this nonce, so every answer can echo the constant.
const ByteBuffer kNonce = Concat({Bytes({1, 2, 3, 4, 5}), Text("velgano")});

class ConnectionStateTest : public ::testing::Test {
protected:
    // Sends (on paper) a request of the operation; its nonce is kNonce.
    void sent(uint8_t operation) {
        // The version and OS texts only need to let buildPacket succeed; one IP/MAC pair is added
        // so the request is not empty of interfaces.
        KepVeskRequestPacket request(operation, "4.9.5.3", "Linux");
        request.addIpMacPair({10, 0, 0, 2}, {2, 0, 0, 0, 0, 2});
        // Fixing the random bytes makes the nonce deterministic, and the assert on the next lines
        // checks that it came out as kNonce.
        request.setRandomSource(Scripted({1, 1, 1, 1, 1, 0, 1, 2, 3, 4, 5}));
        ASSERT_TRUE(request.buildPacket(VESK_ENCRYPT_RC4));
        ASSERT_EQ(request.nounceData(), kNonce);
        // Handing over a new sent packet clears the held answer, the server name, the responder IP
        // and the state, which returns to 15, as ANewRequestDropsTheHeldAnswer shows; the provider
        // list survives it.
        state.setSentPacket(std::move(request));
    }
    // Feeds the answer datagram for the last request with the given data.
    bool answer(ByteBuffer data, ByteBuffer trailer = {}) {
        AnswerFields f;
        f.nonce = kNonce;
        // Answers carry the request's operation plus one, e.g. a status V2 request logged as op 17
        // is answered with op 18.
        f.operation = static_cast<uint8_t>(state.sentPacket().operationType() + 1);
        f.data = std::move(data);
        f.trailer = std::move(trailer);
        const ByteBuffer datagram = Answer(f);
        // Header checks and the payload parse for the operation happen in this one call; it
        // returns false if either refuses the datagram.
        return state.verifyResponseAndSavePacketInfoFromData(datagram.data(), datagram.size());
    }
    // Replaces the held request before answering, so each exchange starts from a freshly reset
    // state rather than from the previous answer.
    bool exchange(uint8_t operation, ByteBuffer data, ByteBuffer trailer = {}) {
        sent(operation);
        return answer(std::move(data), std::move(trailer));
    }

    KepVeskConnectionState state;
};

// One record of the URL answer: a type byte, a 32-bit flags word, then the URL and the version,
// each behind a 32-bit length.
ByteBuffer dynRecord(uint8_t type, uint32_t flags, const std::string& url, const std::string& version) {
    return Concat({Bytes({type}), Word(flags), LengthPrefixed(url), LengthPrefixed(version)});
}

} // namespace

// Word 0x01010223 decodes as: low four bits of 0x23 give state 3; bit 5 (0x20) is certified, bit 4
// unset; the second byte 0x02 is the device state; bit 16 is L3 and bit 24 is rekey. The whole
// word is also kept as the server response status.
TEST_F(ConnectionStateTest, StatusWordBitsBecomeFlags) {
    // A fresh state reports 15 for both state and status bits until an answer is accepted.
    EXPECT_EQ(state.getVeskState(), 15);
    EXPECT_EQ(state.serverResponseStatusBits(), 15u);

    ASSERT_TRUE(exchange(VESK_OP_SEND_LOGIN_STATUS_V1, Bytes({0x01, 0x01, 0x02, 0x23})));
    EXPECT_EQ(state.getVeskState(), 3);
    EXPECT_TRUE(state.isCertified());
    EXPECT_FALSE(state.isInVpnSsoTable());
    EXPECT_EQ(state.getDeviceState(), 2);
    EXPECT_TRUE(state.isL3());
    EXPECT_FALSE(state.isFailOpen());
    EXPECT_TRUE(state.isRekey());
    EXPECT_TRUE(state.isLoginStatusSyncRekey());
    EXPECT_EQ(state.getServerResponseStatus(), 0x01010223u);
    EXPECT_EQ(state.dataReceivingStatus(), 1);
    // The server name comes from the answer datagram's own name field, not from the payload.
    EXPECT_EQ(state.getGardName(), "gard.example");

    // Resetting zeroes the state and its flags but keeps the received packet, whose four response
    // bytes are overwritten with zeros.
    state.resetVeskData();
    EXPECT_EQ(state.getVeskState(), 0);
    EXPECT_FALSE(state.isRekey());
    ASSERT_TRUE(state.receivedPacket().has_value());
    EXPECT_EQ(state.receivedPacket()->responseData(), ByteBuffer(4, 0));
}

// Each flag must follow exactly one bit: with only that bit set, its accessor is true and every
// other listed accessor is false.
TEST_F(ConnectionStateTest, EachFlagHasItsBit) {
    using Accessor = bool (KepVeskConnectionState::*)() const;
    const std::vector<std::pair<int, Accessor>> flags = {
        {4, &KepVeskConnectionState::isInVpnSsoTable},        {5, &KepVeskConnectionState::isCertified},
        {6, &KepVeskConnectionState::isWinAdSso},             {7, &KepVeskConnectionState::isMacOsMismatch},
        {16, &KepVeskConnectionState::isL3},                  {17, &KepVeskConnectionState::isFailOpen},
        {18, &KepVeskConnectionState::isFailClose},           {19, &KepVeskConnectionState::isVPNSsoRequired},
        {20, &KepVeskConnectionState::isRimoV2SsoRequired},   {23, &KepVeskConnectionState::isLoginStatusSyncRetry},
        {24, &KepVeskConnectionState::isRekey},               {26, &KepVeskConnectionState::isDynamicURLSupported},
        {27, &KepVeskConnectionState::isRediscovery},         {28, &KepVeskConnectionState::isFastOpswatSupported},
    };
    for (const auto& [bit, accessor] : flags) {
        // Status V2 answers carry a four-byte trailer, which the state keeps as the responder IP.
        ASSERT_TRUE(exchange(VESK_OP_SEND_LOGIN_STATUS_V2, Word(1U << bit), Bytes({10, 0, 0, 1})));
        for (const auto& [otherBit, other] : flags) EXPECT_EQ((state.*other)(), otherBit == bit) << bit << "/" << otherBit;
        // None of the listed bits lies in the low four bits, so the state stays 0 for every one of
        // them.
        EXPECT_EQ(state.getVeskState(), 0);
    }
    // 0x0000FF00 fills bits 8 to 15 only, which read back as device state 255 and set none of the
    // flags above.
    ASSERT_TRUE(exchange(VESK_OP_SEND_LOGIN_STATUS_V2, Word(0x0000FF00), Bytes({10, 0, 0, 1})));
    EXPECT_EQ(state.getDeviceState(), 255);
    EXPECT_EQ(state.getResponderIP(), Bytes({10, 0, 0, 1}));
}

// Bit 23 (8388608) swaps the usual "Received Response" line for a retry message framed by lines of
// plus signs.
TEST_F(ConnectionStateTest, SyncRetryIsLoggedBetweenPlusLinesInsteadOfTheClosingLine) {
    LogCapture log;
    ASSERT_TRUE(exchange(VESK_OP_SEND_LOGIN_STATUS_V2, Word(1U << 23), Bytes({10, 0, 0, 1})));
    const int retry = log.indexOf("[SYNC RETRY FLAG] Continue to check sync retry flag until clear.");
    // Requiring an index of at least 1 keeps retry - 1 inside the line vector before the
    // neighbours are read.
    ASSERT_GE(retry, 1);
    const auto lines = log.lines();
    EXPECT_NE(lines[retry - 1].find("+++++"), std::string::npos);
    EXPECT_NE(lines[retry + 1].find("+++++"), std::string::npos);
    EXPECT_FALSE(log.contains("Received Response for op type"));
    EXPECT_TRUE(log.contains("---> Agent's status bits is 8388608"));
}

// A three-byte status payload is refused; the state keeps the 15 that sending the request set and
// no answer is held.
TEST_F(ConnectionStateTest, LoginStatusNeedsExactlyFourBytes) {
    LogCapture log;
    EXPECT_FALSE(exchange(VESK_OP_SEND_LOGIN_STATUS_V1, Bytes({1, 2, 3})));
    EXPECT_TRUE(log.contains("Packet response login status data mismatches. Expect length 4 but get 3 !!!"));
    EXPECT_FALSE(state.receivedPacket().has_value());
    EXPECT_EQ(state.getVeskState(), 15);
}

// Each provider is a type byte followed by its name up to ";" (0x3B); type 1 is reported as the
// default. Here 01 'A' 'B' ';' 00 'C' ';' gives AB (default) and C (not default).
TEST_F(ConnectionStateTest, ProviderList) {
    ASSERT_TRUE(exchange(VESK_OP_SEND_PROVIDER_LIST, Bytes({0x01, 0x41, 0x42, 0x3B, 0x00, 0x43, 0x3B})));
    ASSERT_EQ(state.providerList().size(), 2u);
    EXPECT_EQ(state.providerList()[0].providerName(), "AB");
    EXPECT_EQ(state.providerList()[0].providerType(), 1);
    EXPECT_EQ(state.providerList()[0].description(), "Authentication Provider=> Name: AB, is Default: YES");
    EXPECT_EQ(state.providerList()[1].providerName(), "C");
    EXPECT_EQ(state.providerList()[1].providerType(), 0);
    EXPECT_EQ(state.providerList()[1].description(), "Authentication Provider=> Name: C, is Default: NO");

    // A last name without ";" runs to the end of the data.
    ASSERT_TRUE(exchange(VESK_OP_SEND_PROVIDER_LIST, Bytes({0x01, 'L', 'D', 'A', 'P'})));
    ASSERT_EQ(state.providerList().size(), 1u);
    EXPECT_EQ(state.providerList()[0].providerName(), "LDAP");

    // A lone type byte with no name yields no provider, and the answer is still accepted.
    ASSERT_TRUE(exchange(VESK_OP_SEND_PROVIDER_LIST, Bytes({0x00})));
    EXPECT_TRUE(state.providerList().empty());

    ASSERT_TRUE(exchange(VESK_OP_SEND_PROVIDER_LIST, Bytes({0x01, 'X', ';'})));
    LogCapture log;
    // The refusal comes only from the empty payload, logged by the capture opened just before it.
    EXPECT_FALSE(exchange(VESK_OP_SEND_PROVIDER_LIST, {}));
    EXPECT_TRUE(log.contains("Packet response for Authentication Provider list is empty !!!"));
    EXPECT_EQ(state.providerList().size(), 1u) << "a refused answer keeps the old list";
}

TEST_F(ConnectionStateTest, AgentVersionDecision) {
    struct Case {
        uint32_t mandatoryWord;
        std::string version;
        uint32_t decision;
    };
    // The word 2 with "5.0.0" yields 1, so among these cases only the word 1 makes the decision 2.
    const std::vector<Case> cases = {
        {1, "10.0.0", 2}, {1, "4.9.5.3", 0}, {0, "4.9.5.3.1", 1}, {0, "4.10.0", 1}, {1, "4.9.5", 0}, {2, "5.0.0", 1},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(exchange(VESK_OP_SEND_AGENT_VERSION, Concat({Word(c.mandatoryWord), Text(c.version)})));
        EXPECT_EQ(state.stateMustRunAutoUpgrade(), c.decision) << c.mandatoryWord << " " << c.version;
    }
    LogCapture log;
    // Word plus "5.0" is 4 + 3 = 7 bytes, below the 9 the log line asks for; the decision is still
    // zeroed first.
    EXPECT_FALSE(exchange(VESK_OP_SEND_AGENT_VERSION, Concat({Word(1), Text("5.0")})));
    EXPECT_EQ(state.stateMustRunAutoUpgrade(), 0u) << "cleared before the length check";
    EXPECT_TRUE(log.contains("Expect length at leaset 9 but get 7 !!!"));
}

// Both payloads must be exactly one 32-bit word; availability is true only for the value 1 among
// those tried, and the delay is read as the word's number.
TEST_F(ConnectionStateTest, AvailabilityAndVpnDelayNeedExactlyFourBytes) {
    ASSERT_TRUE(exchange(VESK_OP_SEND_AGENT_AVAILABILITY, Word(1)));
    EXPECT_TRUE(state.flagIsAgentAvailable());
    ASSERT_TRUE(exchange(VESK_OP_SEND_AGENT_AVAILABILITY, Word(2)));
    EXPECT_FALSE(state.flagIsAgentAvailable());
    ASSERT_TRUE(exchange(VESK_OP_SEND_VPN_SSO_DELAY, Word(45)));
    EXPECT_EQ(state.vpnDelayLoginTime(), 45u);

    LogCapture log;
    EXPECT_FALSE(exchange(VESK_OP_SEND_AGENT_AVAILABILITY, Concat({Word(1), Bytes({0})})));
    EXPECT_TRUE(log.contains("agent download availability data mismatches. Expect length 4 but get 5 !!!"));
    // A refused delay answer leaves the previous 45 in place.
    EXPECT_FALSE(exchange(VESK_OP_SEND_VPN_SSO_DELAY, Bytes({0, 9})));
    EXPECT_TRUE(log.contains("agent VPN SSO delay data mismatches. Expect length 4 but get 2 !!!"));
    EXPECT_EQ(state.vpnDelayLoginTime(), 45u);
}

// The flags word's bit 0 marks an OPSWAT upgrade and bit 1 marks it mandatory (3 sets both, 1 only
// the first), followed by a length-prefixed version and URL.
TEST_F(ConnectionStateTest, OpswatAnswer) {
    ASSERT_TRUE(exchange(VESK_OP_SEND_OPSWAT_VERSION,
                         Concat({Word(3), LengthPrefixed("4.3.2"), LengthPrefixed("http://gard/oesis.zip")})));
    EXPECT_TRUE(state.isOpswatUpgrade());
    EXPECT_TRUE(state.isOpswatUpgradeMandatory());
    EXPECT_EQ(state.getServerOpswatVersion(), "4.3.2");
    EXPECT_EQ(state.getOpswateUpgradeUrl(), "http://gard/oesis.zip");

    // An empty URL keeps the earlier version and URL.
    ASSERT_TRUE(exchange(VESK_OP_SEND_OPSWAT_VERSION, Concat({Word(1), LengthPrefixed("4.4"), Word(0)})));
    EXPECT_TRUE(state.isOpswatUpgrade());
    EXPECT_FALSE(state.isOpswatUpgradeMandatory());
    EXPECT_EQ(state.getServerOpswatVersion(), "4.3.2");

    // A version text running past the data keeps them too.
    ASSERT_TRUE(exchange(VESK_OP_SEND_OPSWAT_VERSION, Concat({Word(1), Word(200), Word(0)})));
    EXPECT_EQ(state.getOpswateUpgradeUrl(), "http://gard/oesis.zip");

    // Three bytes cannot hold the URL length word, so the answer is refused; both flags read false
    // afterwards even though its word was 3.
    EXPECT_FALSE(exchange(VESK_OP_SEND_OPSWAT_VERSION, Concat({Word(3), Word(0), Bytes({0, 0, 0})})));
    EXPECT_FALSE(state.isOpswatUpgrade());
    EXPECT_FALSE(state.isOpswatUpgradeMandatory());
}

// Record types used: 0 posture, 1 agent upgrade, 2 OPSWAT, 5 config, 6 logout; type 9 is passed
// over. A later record of the same type replaces an earlier one, so the trailing empty posture URL
// wins.
TEST_F(ConnectionStateTest, DynamicUrls) {
    const ByteBuffer records = Concat({
        Word(7),
        dynRecord(0, 0, "https://gard/posture", ""),
        dynRecord(1, 2, "https://gard/agent.tar.gz", "5.0.0.1"),
        dynRecord(2, 1, "https://gard/oesis.zip", "4.3.9"),
        dynRecord(5, 1, "https://gard/setting.xml", "abc="),
        dynRecord(6, 0, "https://gard/logout", ""),
        dynRecord(9, 3, "https://gard/unknown", "1"), // skipped
        dynRecord(0, 0, "", ""),                      // empty URL counts as none
    });
    ASSERT_TRUE(exchange(VESK_OP_SEND_URL, records));
    EXPECT_EQ(state.getDynPostureUrl(), std::nullopt);
    EXPECT_EQ(state.getDynAgentUpgradeUrl(), "https://gard/agent.tar.gz");
    EXPECT_EQ(state.getDynAgentUpgradeMandatory(), 2u);
    // An OPSWAT record with flags 1 marks an upgrade that is not mandatory and supplies the OPSWAT
    // URL and version.
    EXPECT_TRUE(state.isOpswatUpgrade());
    EXPECT_FALSE(state.isOpswatUpgradeMandatory());
    EXPECT_EQ(state.getOpswateUpgradeUrl(), "https://gard/oesis.zip");
    EXPECT_EQ(state.getServerOpswatVersion(), "4.3.9");
    EXPECT_EQ(state.getDynAgentConfigUrl(), "https://gard/setting.xml");
    EXPECT_EQ(state.getDynAgentLogoutUrl(), "https://gard/logout");

    // An upgrade record without a version sets neither URL nor decision; the decision and
    // the OPSWAT flags start from zero with every answer.
    ASSERT_TRUE(exchange(VESK_OP_SEND_URL, Concat({Word(1), dynRecord(1, 2, "https://gard/other.tar.gz", "")})));
    EXPECT_EQ(state.getDynAgentUpgradeUrl(), "https://gard/agent.tar.gz");
    EXPECT_EQ(state.getDynAgentUpgradeMandatory(), 0u);
    EXPECT_FALSE(state.isOpswatUpgrade());

    // A record that runs past the data ends the records; the ones before it count.
    ByteBuffer cut = Concat({Word(3), dynRecord(0, 0, "https://gard/p2", ""), dynRecord(6, 0, "https://gard/l2", "")});
    // Dropping two bytes cuts the second record's version length word, so only the posture record
    // is read and the old logout URL stays.
    cut.resize(cut.size() - 2);
    ASSERT_TRUE(exchange(VESK_OP_SEND_URL, cut));
    EXPECT_EQ(state.getDynPostureUrl(), "https://gard/p2");
    EXPECT_EQ(state.getDynAgentLogoutUrl(), "https://gard/logout");

    // A count far above the records present is harmless.
    ASSERT_TRUE(exchange(VESK_OP_SEND_URL, Concat({Word(0xFFFFFFFF), dynRecord(1, 0, "u", "9")})));
    EXPECT_EQ(state.getDynAgentUpgradeMandatory(), 1u);
}

TEST_F(ConnectionStateTest, ValidityChecksRunInOrderAndLogTheFirstFailure) {
    // Every case below is verified against this one request; a verification does not consume it.
    sent(VESK_OP_SEND_LOGIN_STATUS_V1);
    // Builds a valid status V1 answer, then lets each case break one field.
    auto answerWith = [](std::function<void(AnswerFields&)> change) {
        AnswerFields f;
        f.nonce = kNonce;
        f.operation = VESK_OP_RECV_LOGIN_STATUS_V1;
        f.data = Word(1);
        change(f);
        return Answer(f);
    };
    auto grownTo = [&](size_t size) {
        return answerWith([size](AnswerFields& f) {
            f.data = Word(1);
            // The trailer is whatever length brings the whole datagram to the requested size, so
            // 2040 and 2041 probe the size limit exactly.
            f.trailer = ByteBuffer(size - Answer(f).size(), 0); // unread bytes after the data
        });
    };
    ByteBuffer oneShort = answerWith([](AnswerFields&) {});
    // Byte 3 is the low byte of the leading length word; bumping it makes the header claim one
    // byte more than the datagram has.
    oneShort[3] += 1; // length field says one byte more than received
    // Each broken answer must be refused and logged with its check's message; the valid and
    // 2040-byte ones must pass. A 2041-byte datagram, and a bare 22-byte one whose length word
    // matches, both fail the size check with equal numbers.
    const std::vector<std::pair<ByteBuffer, std::string>> cases = {
        {answerWith([](AnswerFields&) {}), ""},
        {oneShort, "### Packet size mismatches. Expect " + std::to_string(oneShort.size() + 1) + " but get " +
                       std::to_string(oneShort.size())},
        {grownTo(2040), ""},
        {grownTo(2041), "### Packet size mismatches. Expect 2041 but get 2041"},
        {Concat({Word(22), ByteBuffer(18, 0)}), "### Packet size mismatches. Expect 22 but get 22"},
        {answerWith([](AnswerFields& f) { f.version = 2; }), "### Packet version type mismatches. Expect 1 but get 2"},
        {answerWith([](AnswerFields& f) { f.encryptType = 0; }), "### Packet encryption type mismatches."},
        {answerWith([](AnswerFields& f) { f.operation = 10; }), "### Packet operation type mismatches. Expect 4 but get 10"},
        {answerWith([](AnswerFields& f) { f.nonce[0] ^= 1; }),
         "### Packet nounce mismatches. Expect 010203040576656C67616E6F but get 0002030405766"},
    };
    for (const auto& [datagram, logLine] : cases) {
        LogCapture log;
        const bool valid = state.verifyResponseAndSavePacketInfoFromData(datagram.data(), datagram.size());
        EXPECT_EQ(valid, logLine.empty()) << logLine << " size " << datagram.size();
        if (!logLine.empty()) {
            EXPECT_TRUE(log.contains("<isValidResponsePacket> " + logLine)) << logLine;
        }
        // The received banner is logged for every datagram, accepted or not.
        EXPECT_TRUE(log.contains("* VESK RESPONSE RECEIVED: "));
    }
}

// Without sent() the held request is empty; even an answer with the matching operation 1 is
// refused and nothing counts as received.
TEST_F(ConnectionStateTest, NothingAnswersARequestThatWasNeverBuilt) {
    AnswerFields f;
    f.operation = 1; // the empty request has operation 0
    f.data = Word(1);
    const ByteBuffer datagram = Answer(f);
    EXPECT_FALSE(state.verifyResponseAndSavePacketInfoFromData(datagram.data(), datagram.size()));
    EXPECT_EQ(state.dataReceivingStatus(), 0);
}

// A second request drops what the first answer set, except the receiving status, which stays 1
// once an answer has arrived.
TEST_F(ConnectionStateTest, ANewRequestDropsTheHeldAnswer) {
    ASSERT_TRUE(exchange(VESK_OP_SEND_LOGIN_STATUS_V1, Word(1)));
    EXPECT_EQ(state.getVeskState(), 1);
    sent(VESK_OP_SEND_LOGIN_STATUS_V1);
    EXPECT_FALSE(state.receivedPacket().has_value());
    EXPECT_EQ(state.getVeskState(), 15);
    EXPECT_EQ(state.getGardName(), "");
    EXPECT_EQ(state.getResponderIP(), std::nullopt);
    EXPECT_EQ(state.dataReceivingStatus(), 1) << "stays 1 for the connection's life";
}
