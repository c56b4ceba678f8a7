/*
 * Tests the packet ciphers against expected bytes built independently by the vesktest helpers and
 * a published three-key 3DES example. The ciphers are RC4 keyed by the IV followed by a
 * process-wide shared key, the parser and setter for that key, 3DES in CBC mode with a short IV
 * stretched to eight bytes, and a global 3DES key slot with its index. The shared key and the slot
 * are global state. Each fixture therefore restores one of them in TearDown, so a key set by one
 * test never reaches a later test.
 */
#include "LogCapture.h"
#include "VeskTestSupport.h"
#include "vesk/PacketCiphers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace vesktest;

namespace {

// NIST SP 800-67 (three-key TDEA example): keys, the three plaintext and ciphertext blocks.
const ByteBuffer kNistKey = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x23, 0x45, 0x67, 0x89,
                             0xAB, 0xCD, 0xEF, 0x01, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x01, 0x23};
const ByteBuffer kNistPlain = Text("The qufck brown fox jump");
// Twenty-four bytes, so the three 8-byte ciphertext blocks line up with the three 8-byte blocks of
// kNistPlain.
const ByteBuffer kNistCipher = {0xA8, 0x26, 0xFD, 0x8C, 0xE5, 0x3B, 0x85, 0x5F, 0xCC, 0xE2, 0x1C, 0x81,
                                0x12, 0x25, 0x6F, 0xE6, 0x68, 0xD5, 0xC0, 0x5D, 0xD9, 0xB6, 0xB9, 0x00};

// Copies the bytes into the fixed key array without a size check, so callers here always pass
// exactly 24 bytes, the only length the slot accepts.
TripleDesKey keyFrom(const ByteBuffer& bytes, uint32_t index) {
    TripleDesKey key;
    std::copy(bytes.begin(), bytes.end(), key.bytes.begin());
    key.index = index;
    return key;
}

class TripleDesSlotTest : public ::testing::Test {
protected:
    // Empties the slot and sets index 0, so get3DESKey returns null in the next test unless that
    // test sets a key.
    void TearDown() override { set3DESKey(nullptr, 0, 0); }
};

class SharedKeyTest : public ::testing::Test {
protected:
    // Puts back the built-in key, because the shared key outlives the test that changed it.
    void TearDown() override { setVeskSharedKey(DefaultVeskSharedKey()); }
};

} // namespace

// doRC4IV must match RC4 keyed by the IV bytes followed by the current shared key, which the
// helper spells out with the plain RC4 routine.
TEST_F(SharedKeyTest, Rc4IVIsRc4UnderIVFollowedBySharedKey) {
    const ByteBuffer iv = {1, 2, 3, 4, 5};
    const ByteBuffer clear = Text("payload of a vesk packet");
    ByteBuffer expected = clear;
    Rc4WithIV(expected.data(), expected.size(), iv, DefaultVeskSharedKey());

    ByteBuffer data = clear;
    doRC4IV(data.data(), data.size(), iv.data(), iv.size());
    EXPECT_EQ(data, expected);
    EXPECT_NE(data, clear);
    // RC4 XORs a keystream that depends only on the key, so applying it again with the same IV and
    // shared key restores the clear text.
    doRC4IV(data.data(), data.size(), iv.data(), iv.size());
    EXPECT_EQ(data, clear);
}

TEST_F(SharedKeyTest, BuiltInKeyIsTheDocumentedText) {
    const VeskSharedKey key = DefaultVeskSharedKey();
    // The sixteen characters of the text are the sixteen key bytes. With nothing set, the getter
    // returns this default.
    EXPECT_EQ(std::string(key.begin(), key.end()), "KepVeskSharedKey");
    EXPECT_EQ(getVeskSharedKey(), key);
}

TEST_F(SharedKeyTest, SettingTakesExactly32HexDigits) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"00112233445566778899aabbccddeeff", true},
        {"00112233445566778899AABBCCDDEEFF", true},
        {"00112233445566778899aabbccddeef", false},   // 31 digits
        {"00112233445566778899aabbccddeeff0", false}, // 33 digits
        {"00112233445566778899aabbccddeefg", false},  // not hexadecimal
        {"", false},
    };
    // Only exactly 32 hex digits parse, in either case. A 31- or 33-digit string, a non-hex digit
    // or an empty string gives an empty optional.
    for (const auto& [text, valid] : cases) EXPECT_EQ(ParseVeskSharedKey(text).has_value(), valid) << text;
    // Digit pairs fill the bytes in order, so the final "ff" becomes byte 15, the last of the
    // sixteen.
    EXPECT_EQ((*ParseVeskSharedKey("00112233445566778899aabbccddeeff"))[15], 0xFF);
}

TEST_F(SharedKeyTest, SettingReplacesTheKeyAndABadValueIsRefusedWithoutLeakingIt) {
    LogCapture log;
    const ByteBuffer iv = {1, 2, 3, 4, 5};
    // The setter takes the text form and parses it like ParseVeskSharedKey, so the RC4 below must
    // use the parsed bytes.
    ASSERT_TRUE(setVeskSharedKeyFromSetting(std::string_view("0F0E0D0C0B0A09080706050403020100")));
    ByteBuffer data = Text("abc");
    doRC4IV(data.data(), data.size(), iv.data(), iv.size());
    ByteBuffer expected = Text("abc");
    Rc4WithIV(expected.data(), expected.size(), iv, *ParseVeskSharedKey("0F0E0D0C0B0A09080706050403020100"));
    EXPECT_EQ(data, expected);

    // This value has the right length of 32 characters but is not hex, so it fails on the digits.
    EXPECT_FALSE(setVeskSharedKeyFromSetting(std::string_view("secret-not-hex-secret-not-hex-xx")));
    // After the refusal the key is the built-in default, not the valid key set just before.
    EXPECT_EQ(getVeskSharedKey(), DefaultVeskSharedKey());
    EXPECT_TRUE(log.contains("VeskSharedKey setting is not 32 hexadecimal digits"));
    // Only the fixed message is logged. The refused text itself must not appear in the log.
    EXPECT_FALSE(log.contains("secret-not-hex"));
}

// Make3DESIV repeats a short IV from its start until it has eight bytes, so 1..5 becomes 1 2 3 4 5
// 1 2 3. A longer IV is cut to its first eight bytes, and a zero length gives no IV.
TEST(TripleDesIV, FiveBytesAreExtendedFromTheirStart) {
    const ByteBuffer five = {1, 2, 3, 4, 5};
    EXPECT_EQ(Make3DESIV(five.data(), five.size()), (std::array<uint8_t, 8>{1, 2, 3, 4, 5, 1, 2, 3}));
    const ByteBuffer ten = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(Make3DESIV(ten.data(), ten.size()), (std::array<uint8_t, 8>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(Make3DESIV(five.data(), 0), std::nullopt);
}

// CBC with a zero IV turns into the published ECB example when each plaintext block is
// first combined with the previous published ciphertext block.
TEST(TripleDes, MatchesNistExampleInCbcMode) {
    // The published example gives one key index, which the cipher does not need, so 0 is passed.
    const TripleDesKey key = keyFrom(kNistKey, 0);
    ByteBuffer chained = kNistPlain;
    // Block 0 is left alone because the zero IV adds nothing. Each later block is XORed with the
    // published ciphertext of the block before it. CBC then XORs it again with that same
    // ciphertext, which cancels out, so each block reaches the cipher exactly as in the published
    // ECB example.
    for (size_t i = 8; i < chained.size(); ++i) chained[i] ^= kNistCipher[i - 8];
    // Five zero bytes stretch to eight zero bytes, so the first block is XORed with zeros.
    const ByteBuffer zeroIV(5, 0);

    const auto cipherText = encrypt3DES(key, chained.data(), chained.size(), zeroIV.data(), zeroIV.size());
    ASSERT_TRUE(cipherText.has_value());
    // The 24 bytes are block-aligned, so the sender adds a full block of 0x10 to reach 32. The
    // cipher then adds its own 8-byte block, giving 40.
    ASSERT_EQ(cipherText->size(), 24u + 8u + 8u); // 0x10 block from us, 0x08 block from the cipher
    EXPECT_EQ(Slice(*cipherText, 0, 24), kNistCipher);

    ByteBuffer buffer = *cipherText;
    // Decryption works in place and strips only the cipher's final padding block. The returned 32
    // therefore still includes the sender's 0x10 block.
    const size_t plainLength = decrypt3DES(key, buffer.data(), buffer.size(), zeroIV.data(), zeroIV.size());
    ASSERT_EQ(plainLength, 32u);
    EXPECT_EQ(Slice(buffer, 0, 24), chained);
    EXPECT_EQ(Slice(buffer, 24, 8), ByteBuffer(8, 0x10)); // the sender's padding stays
    EXPECT_EQ(Slice(buffer, 32, 8), Slice(*cipherText, 32, 8)); // bytes past the plaintext untouched
}

// The sender always pads by 1 to 8 bytes up to a multiple of 8, and the cipher adds another 8. For
// example, 7 becomes 8 then 16, and 8 becomes 16 then 24. An empty input is refused. A padded
// length of 2040 or more is refused, so 2031 (padded to 2032, output 2040) is the largest input
// accepted.
TEST(TripleDes, LengthRule) {
    const TripleDesKey key = keyFrom(kNistKey, 0);
    const ByteBuffer iv = {1, 2, 3, 4, 5};
    const std::vector<std::pair<size_t, std::optional<size_t>>> cases = {
        {0, std::nullopt}, {1, 16}, {7, 16}, {8, 24}, {16, 32}, {2031, 2040},
        {2032, std::nullopt}, // padded to 2040: reaches the bound
        {2039, std::nullopt},
    };
    for (const auto& [length, expected] : cases) {
        const ByteBuffer data(length, 0x5A);
        const auto out = encrypt3DES(key, data.data(), length, iv.data(), iv.size());
        EXPECT_EQ(out ? std::optional<size_t>(out->size()) : std::nullopt, expected) << "length " << length;
    }
}

// Every failed decrypt returns 0 and writes nothing. The failures shown are a length that is not
// whole blocks, bad padding, and empty input.
TEST(TripleDes, DecryptFailuresLeaveTheBufferAlone) {
    const TripleDesKey key = keyFrom(kNistKey, 0);
    const TripleDesKey otherKey = keyFrom(ByteBuffer(24, 0x42), 0);
    const ByteBuffer iv = {1, 2, 3, 4, 5};
    const ByteBuffer clear = Text("0123456789");
    const ByteBuffer cipherText = *encrypt3DES(key, clear.data(), clear.size(), iv.data(), iv.size());

    // Ten bytes of clear text make a 24-byte ciphertext, so a 12-byte cut ends in the middle of a
    // block.
    ByteBuffer partial = Slice(cipherText, 0, 12); // not whole blocks
    EXPECT_EQ(decrypt3DES(key, partial.data(), partial.size(), iv.data(), iv.size()), 0u);
    EXPECT_EQ(partial, Slice(cipherText, 0, 12));

    // Flipping the previous block's last bit turns the final padding byte 08 into 09.
    ByteBuffer damaged = cipherText;
    // Nine bytes from the end is the last byte of the next-to-last block. In CBC, flipping a bit
    // there flips the same bit of the decrypted final block.
    damaged[damaged.size() - 9] ^= 0x01;
    ByteBuffer copy = damaged;
    EXPECT_EQ(decrypt3DES(key, copy.data(), copy.size(), iv.data(), iv.size()), 0u);
    // The buffer still equals the damaged ciphertext, so a padding failure leaves no partly
    // decrypted bytes behind.
    EXPECT_EQ(copy, damaged);

    ByteBuffer empty;
    EXPECT_EQ(decrypt3DES(otherKey, empty.data(), 0, iv.data(), iv.size()), 0u);
}

// set3DESKey accepts only a 24-byte key. Any other length empties the slot and resets the index to
// 0, ignoring the index passed in. A null key of length 0 succeeds: it empties the slot but keeps
// the index it is given.
TEST_F(TripleDesSlotTest, HoldsOnlyExactly24ByteKeys) {
    const ByteBuffer key24(24, 0x11);
    EXPECT_TRUE(set3DESKey(key24.data(), key24.size(), 42));
    ASSERT_NE(get3DESKey(), nullptr);
    EXPECT_EQ(get3DESKeyIndex(), 42u);
    EXPECT_EQ(get3DESKey()->index, 42u);

    // The first refused length also drops the valid key held from the earlier call, not just the
    // rejected one.
    for (size_t length : {16u, 32u, 23u}) {
        const ByteBuffer bad(length, 0x22);
        EXPECT_FALSE(set3DESKey(bad.data(), bad.size(), 9)) << length;
        EXPECT_EQ(get3DESKey(), nullptr) << length;
        EXPECT_EQ(get3DESKeyIndex(), 0u) << length;
    }

    EXPECT_TRUE(set3DESKey(key24.data(), key24.size(), 42));
    EXPECT_TRUE(set3DESKey(nullptr, 0, 7));
    EXPECT_EQ(get3DESKey(), nullptr);
    EXPECT_EQ(get3DESKeyIndex(), 7u);
}

// The forms of encrypt and decrypt that take no key read the slot. With the slot empty they return
// no value and 0.
TEST_F(TripleDesSlotTest, SlotFormsUseTheHeldKeyAndFailWithoutOne) {
    const ByteBuffer iv = {1, 2, 3, 4, 5};
    const ByteBuffer clear = Text("hello");
    EXPECT_EQ(encrypt3DES(clear.data(), clear.size(), iv.data(), iv.size()), std::nullopt);
    ByteBuffer block(8, 0);
    EXPECT_EQ(decrypt3DES(block.data(), block.size(), iv.data(), iv.size()), 0u);

    set3DESKey(kNistKey.data(), kNistKey.size(), 3);
    const auto cipherText = encrypt3DES(clear.data(), clear.size(), iv.data(), iv.size());
    ASSERT_TRUE(cipherText.has_value());
    // The slot form must produce exactly what the explicit-key form produces with the same bytes
    // and index 3.
    EXPECT_EQ(*cipherText, *encrypt3DES(keyFrom(kNistKey, 3), clear.data(), clear.size(), iv.data(), iv.size()));
    ByteBuffer buffer = *cipherText;
    // "hello" is 5 bytes, padded by the sender to 8, so 8 is returned and the first 5 bytes hold
    // the clear text.
    EXPECT_EQ(decrypt3DES(buffer.data(), buffer.size(), iv.data(), iv.size()), 8u);
    EXPECT_EQ(Slice(buffer, 0, 5), clear);
}

// A snapshot held by a reader stays intact while the slot is replaced and emptied.
TEST_F(TripleDesSlotTest, SnapshotSurvivesReplacement) {
    const ByteBuffer first(24, 0x31);
    const ByteBuffer second(24, 0x32);
    set3DESKey(first.data(), first.size(), 1);
    // The handle keeps the key it was given, so later calls to set3DESKey cannot change or free
    // what it points to.
    const TripleDesKeyRef held = get3DESKey();
    set3DESKey(second.data(), second.size(), 2);
    set3DESKey(nullptr, 0, 0);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(ByteBuffer(held->bytes.begin(), held->bytes.end()), first);
    EXPECT_EQ(held->index, 1u);
}

// A writer keeps replacing the slot while the reader takes snapshots. Each non-empty snapshot must
// pair key A with index 0xA and key B with index 0xB, so a key and its index are always published
// together.
TEST_F(TripleDesSlotTest, ConcurrentReadersAlwaysSeeAKeyWithItsOwnIndex) {
    const ByteBuffer keyA(24, 0xA1);
    const ByteBuffer keyB(24, 0xB2);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; i < 2000; ++i) {
            // When i mod 3 is 2 the slot is emptied; otherwise even i sets A and odd i sets B. So
            // i = 0..5 gives A, B, empty, B, A, empty.
            if (i % 3 == 2)
                set3DESKey(nullptr, 0, 0);
            else if (i % 2 == 0)
                set3DESKey(keyA.data(), keyA.size(), 0xA);
            else
                set3DESKey(keyB.data(), keyB.size(), 0xB);
        }
        stop = true;
    });
    int mismatches = 0;
    // The reader spins until the writer finishes, so the number of snapshots checked varies from
    // run to run.
    while (!stop) {
        const TripleDesKeyRef key = get3DESKey();
        // An empty slot is a valid state here and is skipped, not counted.
        if (!key) continue;
        // Only indices 0xA and 0xB are ever stored with a key, so any index other than 0xA must
        // carry key B.
        const uint8_t expectedByte = key->index == 0xA ? 0xA1 : 0xB2;
        // Checking the first and last byte catches a snapshot whose bytes come from one key but
        // whose index comes from the other.
        if (key->bytes[0] != expectedByte || key->bytes[23] != expectedByte) ++mismatches;
    }
    writer.join();
    EXPECT_EQ(mismatches, 0);
}
