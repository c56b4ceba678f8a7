/*
 * Exercises the stream cipher in two forms. doRC4 transforms a buffer in place with a key, while
 * ScheduleRC4Key builds a schedule once and ApplyRC4 reuses it. The tests cover known keystream
 * bytes, round trips, the key-length limit and a zero-length key.
 */
#include "sys/Rc4.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// XOR with an all-zero buffer leaves the raw keystream, so the result can be compared with
// expected keystream bytes directly.
std::vector<uint8_t> keystream(const std::vector<uint8_t>& key, size_t length) {
    std::vector<uint8_t> data(length, 0);
    doRC4(data.data(), data.size(), key.data(), key.size());
    return data;
}

// Iterator arithmetic takes a signed difference, hence the casts; the caller must keep offset plus
// length within the vector.
std::vector<uint8_t> slice(const std::vector<uint8_t>& bytes, size_t offset, size_t length) {
    return {bytes.begin() + static_cast<long>(offset), bytes.begin() + static_cast<long>(offset + length)};
}

} // namespace

struct Rfc6229Case {
    std::vector<uint8_t> key;
    size_t offset;
    std::vector<uint8_t> expected;
};

// Published keystream vectors (RFC 6229) at the start and past the first block.
TEST(Rc4, MatchesRfc6229Keystreams) {
    const std::vector<Rfc6229Case> cases = {
        {{0x01, 0x02, 0x03, 0x04, 0x05}, 0,
         {0xb2, 0x39, 0x63, 0x05, 0xf0, 0x3d, 0xc0, 0x27, 0xcc, 0xc3, 0x52, 0x4a, 0x0a, 0x11, 0x18, 0xa8}},
        {{0x01, 0x02, 0x03, 0x04, 0x05}, 16,
         {0x69, 0x82, 0x94, 0x4f, 0x18, 0xfc, 0x82, 0xd5, 0x89, 0xc4, 0x03, 0xa4, 0x7a, 0x0d, 0x09, 0x19}},
        {{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f, 0x10}, 0,
         {0x9a, 0xc7, 0xcc, 0x9a, 0x60, 0x9d, 0x1e, 0xf7, 0xb2, 0x93, 0x28, 0x99, 0xcd, 0xe4, 0x1b, 0x97}},
    };
    for (const auto& c : cases) {
        // Generating offset + 16 bytes and keeping only the last 16 checks that the cipher state
        // carries on correctly past the first block, e.g. bytes 16 to 31 in the second case.
        EXPECT_EQ(slice(keystream(c.key, c.offset + 16), c.offset, 16), c.expected) << "offset " << c.offset;
    }
}

TEST(Rc4, SecondCallWithSameKeyRestoresData) {
    const std::string key = "Key";
    std::string data = "Plaintext";
    doRC4(reinterpret_cast<uint8_t*>(data.data()), data.size(), reinterpret_cast<const uint8_t*>(key.data()),
          key.size());
    EXPECT_EQ(data, std::string("\xBB\xF3\x16\xE8\xD9\x40\xAF\x0A\xD3", 9));
    // The same key gives the same keystream again, so a second pass XORs it back out.
    doRC4(reinterpret_cast<uint8_t*>(data.data()), data.size(), reinterpret_cast<const uint8_t*>(key.data()),
          key.size());
    EXPECT_EQ(data, "Plaintext");
}

TEST(Rc4, KeyBeyond256BytesUsesItsFirst256) {
    std::vector<uint8_t> longKey(300);
    // Byte i is i*7+3 truncated to eight bits, so bytes 256 to 299 carry varied values; equal
    // output proves they never reach the schedule.
    for (size_t i = 0; i < longKey.size(); ++i) longKey[i] = static_cast<uint8_t>(i * 7 + 3);
    const std::vector<uint8_t> first256(longKey.begin(), longKey.begin() + 256);
    EXPECT_EQ(keystream(longKey, 64), keystream(first256, 64));
}

TEST(Rc4, EmptyKeyLeavesDataAlone) {
    uint8_t data[3] = {1, 2, 3};
    // The one-byte array only supplies a valid pointer; with length zero no key byte is read.
    const uint8_t key[1] = {0};
    doRC4(data, sizeof data, key, 0);
    EXPECT_EQ(data[0], 1);
    EXPECT_EQ(data[2], 3);
}

TEST(Rc4, ScheduledKeyGivesSameOutputForEveryMessage) {
    const std::string key = "KepAgentLogKey1";
    // The schedule is const, so each ApplyRC4 starts from the same state instead of continuing one
    // stream across messages.
    const Rc4KeySchedule schedule = ScheduleRC4Key(reinterpret_cast<const uint8_t*>(key.data()), key.size());
    // The loop variable is a copy, so doRC4 may change it in place.
    for (std::string message : {"first line", "second, longer line of text"}) {
        std::string viaSchedule = message;
        ApplyRC4(schedule, reinterpret_cast<uint8_t*>(viaSchedule.data()), viaSchedule.size());
        doRC4(reinterpret_cast<uint8_t*>(message.data()), message.size(), reinterpret_cast<const uint8_t*>(key.data()),
              key.size());
        EXPECT_EQ(viaSchedule, message);
    }
}
