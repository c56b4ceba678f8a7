#pragma once
// Byte-building helpers shared by the Vesk tests, the fuzz target and the benchmark:
// expected packets are assembled here piece by piece, independently of the code under test.
#include "sys/Rc4.h"
#include "vesk/PacketCiphers.h"
#include "vesk/WireBytes.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesktest {

inline ByteBuffer Word(uint32_t value) {
    return {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8),
            static_cast<uint8_t>(value)};
}
inline ByteBuffer Text(std::string_view text) { return {text.begin(), text.end()}; }
inline ByteBuffer Bytes(std::initializer_list<uint8_t> bytes) { return bytes; }
inline ByteBuffer LengthPrefixed(std::string_view text) {
    ByteBuffer out = Word(static_cast<uint32_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
    return out;
}
inline ByteBuffer Concat(std::initializer_list<ByteBuffer> pieces) {
    ByteBuffer out;
    for (const auto& piece : pieces) out.insert(out.end(), piece.begin(), piece.end());
    return out;
}
inline ByteBuffer Slice(const ByteBuffer& bytes, size_t offset, size_t length) {
    return {bytes.begin() + static_cast<long>(offset), bytes.begin() + static_cast<long>(offset + length)};
}

// RC4 under IV followed by the shared key, spelled out with the plain routine.
inline void Rc4WithIV(uint8_t* data, size_t length, const ByteBuffer& iv, const VeskSharedKey& sharedKey) {
    ByteBuffer key = iv;
    key.insert(key.end(), sharedKey.begin(), sharedKey.end());
    doRC4(data, length, key.data(), key.size());
}

// A random source that returns the scripted values in order, then zeros.
inline std::function<uint32_t()> Scripted(std::vector<uint32_t> values) {
    auto queue = std::make_shared<std::deque<uint32_t>>(values.begin(), values.end());
    return [queue]() -> uint32_t {
        if (queue->empty()) return 0;
        const uint32_t value = queue->front();
        queue->pop_front();
        return value;
    };
}

// The fields of an answer before enciphering.
struct AnswerFields {
    uint8_t version = 1;
    uint8_t encryptType = 1;
    ByteBuffer iv = {9, 8, 7, 6, 5};
    ByteBuffer nonce;
    std::string gardName = "gard.example";
    uint8_t operation = 0;
    ByteBuffer data;
    // Bytes appended after the data inside the enciphered part (the operation-18 address).
    ByteBuffer trailer;
    // When set, written instead of the real data length (R).
    std::optional<uint32_t> statedDataLength;
};

// The clear payload from offset 11 on.
inline ByteBuffer AnswerPayload(const AnswerFields& f) {
    return Concat({Word(static_cast<uint32_t>(f.nonce.size())), f.nonce, LengthPrefixed(f.gardName),
                   Bytes({f.operation}), Word(f.statedDataLength.value_or(static_cast<uint32_t>(f.data.size()))),
                   f.data, f.trailer});
}

// The datagram a server would send: the length field holds the datagram's size.
// Type 1 enciphers with RC4 under the given shared key; type 3 with the given 3DES key.
inline ByteBuffer Answer(const AnswerFields& f, const VeskSharedKey& sharedKey = DefaultVeskSharedKey(),
                         const TripleDesKey* tripleDes = nullptr) {
    ByteBuffer payload = AnswerPayload(f);
    if (f.encryptType == 1) {
        Rc4WithIV(payload.data(), payload.size(), f.iv, sharedKey);
    } else if (f.encryptType == 3 && tripleDes != nullptr) {
        payload = *encrypt3DES(*tripleDes, payload.data(), payload.size(), f.iv.data(), f.iv.size());
    }
    const uint32_t total = static_cast<uint32_t>(11 + payload.size());
    return Concat({Word(total), Bytes({f.version, f.encryptType}), f.iv, payload});
}

} // namespace vesktest
