/*
 * Tests how KepVeskResponsePacket parses server answers built by the Answer helper, with
 * packetVersion 0 marking an answer that failed to parse. The cases cover reading every field of
 * RC4, 3DES and clear answers, and the login-status v2 answer always taking four data bytes plus a
 * four-byte address. They also cover rejecting every truncated datagram and any inner length above
 * 2040, with a log entry, checking the server name as UTF-8, and an empty input.
 */
#include "LogCapture.h"
#include "VeskTestSupport.h"
#include "vesk/KepVeskResponsePacket.h"
#include "vesk/VeskConstants.h"

#include <gtest/gtest.h>

using namespace vesktest;

namespace {

// A valid login-status v2 answer: a 12-byte nonce, four data bytes, and the four-byte responder
// address placed after the data inside the enciphered part.
AnswerFields statusAnswer() {
    AnswerFields f;
    f.nonce = Concat({Bytes({1, 2, 3, 4, 5}), Text("velgano")});
    f.operation = VESK_OP_RECV_LOGIN_STATUS_V2;
    f.data = Bytes({0x01, 0x01, 0x02, 0x23});
    f.trailer = Bytes({192, 168, 1, 1});
    return f;
}

} // namespace

TEST(ResponsePacket, ReadsEveryFieldOfAnRc4Answer) {
    AnswerFields f = statusAnswer();
    f.operation = VESK_OP_RECV_AGENT_VERSION;
    // A 4-byte word followed by six characters, 10 data bytes in all.
    f.data = Concat({Word(1), Text("10.0.0")});
    f.trailer.clear();
    const ByteBuffer datagram = Answer(f);

    const KepVeskResponsePacket answer(datagram);
    // The raw received size is kept as a signed 32-bit value, separately from the length field.
    EXPECT_EQ(answer.originRecvPacketLength(), static_cast<int32_t>(datagram.size()));
    EXPECT_EQ(answer.packetLength(), datagram.size());
    EXPECT_EQ(answer.packetVersion(), 1);
    EXPECT_EQ(answer.encryptType(), 1);
    EXPECT_EQ(answer.packetIV(), f.iv);
    EXPECT_EQ(answer.nounceData(), f.nonce);
    EXPECT_EQ(answer.gardName(), "gard.example");
    EXPECT_EQ(answer.operationType(), VESK_OP_RECV_AGENT_VERSION);
    EXPECT_EQ(answer.responseData(), f.data);
    // Only the status v2 answer carries an address, so other operations leave it empty.
    EXPECT_TRUE(answer.responderIP().empty());
}

// R is set to 4, 8 and 0 in turn. The parser still reads four data bytes and a four-byte address
// each time, ignoring R.
TEST(ResponsePacket, StatusV2AlwaysCarriesFourPlusFourBytes) {
    for (uint32_t stated : {4u, 8u, 0u}) {
        AnswerFields f = statusAnswer();
        f.statedDataLength = stated;
        const KepVeskResponsePacket answer(Answer(f));
        EXPECT_EQ(answer.packetVersion(), 1) << stated;
        EXPECT_EQ(answer.responseData(), Bytes({0x01, 0x01, 0x02, 0x23})) << stated;
        EXPECT_EQ(answer.responderIP(), Bytes({192, 168, 1, 1})) << stated;
    }
}

TEST(ResponsePacket, DeciphersTripleDesAnswers) {
    TripleDesKey key;
    key.bytes.fill(0x5C);
    // Answer enciphers with the key passed in, while the parser reads the slot, so both must hold
    // the same bytes.
    ASSERT_TRUE(set3DESKey(key.bytes.data(), key.bytes.size(), 4));
    AnswerFields f = statusAnswer();
    f.encryptType = VESK_ENCRYPT_3DES;
    const KepVeskResponsePacket answer(Answer(f, DefaultVeskSharedKey(), &key));
    // Emptied before the getters run, which shows the parse finishes inside the constructor. This
    // test has no fixture, so it cleans up the slot itself.
    set3DESKey(nullptr, 0, 0);
    EXPECT_EQ(answer.packetVersion(), 1);
    EXPECT_EQ(answer.nounceData(), f.nonce);
    EXPECT_EQ(answer.responderIP(), Bytes({192, 168, 1, 1}));
}

TEST(ResponsePacket, ClearAnswersAreReadAsTheyAre) {
    AnswerFields f = statusAnswer();
    f.encryptType = VESK_ENCRYPT_NONE;
    const KepVeskResponsePacket answer(Answer(f));
    EXPECT_EQ(answer.nounceData(), f.nonce);
    EXPECT_EQ(answer.encryptType(), 0);
}

// Every cut of a valid answer is marked invalid; none is read past its end (ASan).
TEST(ResponsePacket, EveryShortDatagramIsInvalid) {
    AnswerFields f = statusAnswer();
    f.operation = VESK_OP_RECV_PROVIDER_LIST;
    f.data = Bytes({0x01, 'A', ';'});
    f.trailer.clear();
    const ByteBuffer full = Answer(f);
    ASSERT_EQ(KepVeskResponsePacket(full).packetVersion(), 1);
    // Every prefix from 1 byte to one byte short must give packetVersion 0, while still recording
    // the cut length as received.
    for (size_t length = 1; length < full.size(); ++length) {
        const KepVeskResponsePacket answer(Slice(full, 0, length));
        EXPECT_EQ(answer.packetVersion(), 0) << "length " << length;
        EXPECT_EQ(answer.originRecvPacketLength(), static_cast<int32_t>(length));
    }
    // Status v2 needs its eight bytes even when R says fewer.
    AnswerFields status = statusAnswer();
    // With only two address bytes, six of the eight required bytes are present, so the answer is
    // refused even though R says 4.
    status.trailer = Bytes({192, 168});
    status.statedDataLength = 4;
    EXPECT_EQ(KepVeskResponsePacket(Answer(status)).packetVersion(), 0);
}

TEST(ResponsePacket, AbsurdInnerLengthsStopTheParse) {
    LogCapture log;
    const ByteBuffer nonce = Concat({Bytes({1, 2, 3, 4, 5}), Text("velgano")});
    // Each length field in turn set to 2041; the rest padded so the datagram is long enough.
    const std::vector<ByteBuffer> payloads = {
        Concat({Word(2041), nonce, ByteBuffer(40, 0)}),
        Concat({Word(12), nonce, Word(2041), ByteBuffer(40, 0)}),
        Concat({Word(12), nonce, Word(0), Bytes({2}), Word(0xFFFFFFFF), ByteBuffer(40, 0)}),
    };
    for (const auto& payload : payloads) {
        // Type 0 sends the payload in clear after the version, the type and five IV bytes. The
        // three payloads set the nonce length, then the name length, then the data length (after
        // an empty name and operation 2) past the bound.
        const ByteBuffer datagram = Concat({Word(static_cast<uint32_t>(11 + payload.size())), Bytes({1, 0}),
                                            Bytes({9, 9, 9, 9, 9}), payload});
        EXPECT_EQ(KepVeskResponsePacket(datagram).packetVersion(), 0);
    }
    // The absurd length is logged as an unsigned decimal, so 0xFFFFFFFF appears as 4294967295.
    EXPECT_TRUE(log.contains("<parseResponsePacket> absurd packet length = 2041"));
    EXPECT_TRUE(log.contains("<parseResponsePacket> absurd packet length = 4294967295"));
    // 2040 itself is not absurd.
    AnswerFields f = statusAnswer();
    f.operation = VESK_OP_RECV_URL;
    f.data = ByteBuffer(2040, 0);
    f.trailer.clear();
    // Data of exactly 2040 bytes parses, so only lengths above 2040 are refused.
    EXPECT_EQ(KepVeskResponsePacket(Answer(f)).packetVersion(), 1);
}

// A well-formed multibyte name is kept as it is. A cut-off sequence or an overlong encoding gives
// no name. An empty name is returned as an empty string, not as a missing name.
TEST(ResponsePacket, ServerNameMustBeUtf8) {
    AnswerFields f = statusAnswer();
    f.gardName = "g\xC3\xA4rd";
    EXPECT_EQ(KepVeskResponsePacket(Answer(f)).gardName(), "g\xC3\xA4rd");
    f.gardName = "bad\xC3";
    EXPECT_EQ(KepVeskResponsePacket(Answer(f)).gardName(), std::nullopt);
    f.gardName = "\xC0\xAF"; // overlong "/"
    EXPECT_EQ(KepVeskResponsePacket(Answer(f)).gardName(), std::nullopt);
    f.gardName = "";
    EXPECT_EQ(KepVeskResponsePacket(Answer(f)).gardName(), "");
}

TEST(ResponsePacket, EmptyInputLeavesTheRecordEmpty) {
    // Nothing can be parsed from an empty datagram, so the recorded size is 0 and no name is set.
    const KepVeskResponsePacket answer(ByteBuffer{});
    EXPECT_EQ(answer.originRecvPacketLength(), 0);
    EXPECT_EQ(answer.packetVersion(), 0);
    EXPECT_EQ(answer.gardName(), std::nullopt);
}
