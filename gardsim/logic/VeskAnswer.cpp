/*
 * Serializes a Vesk answer. Nonce, server name, operation and data form the payload, which is
 * enciphered according to encryptType and then prefixed by the 11-byte clear header.
 */
#include "logic/VeskAnswer.h"

#include "logic/VeskCrypto.h"

namespace gardsim {

std::optional<Bytes> BuildVeskAnswer(const VeskAnswer& answer, const Bytes& sharedKey, const Bytes& tripleDesKey) {
    // The IV is copied into the header and keys both ciphers, so any size but 5 is refused.
    if (answer.iv.size() != kVeskIvLength) return std::nullopt;
    ByteWriter payloadWriter;
    payloadWriter.lengthPrefixed(answer.nonce)
        .lengthPrefixed(answer.serverName)
        .byte(answer.operation)
        .lengthPrefixed(answer.data);
    Bytes payload = payloadWriter.take();

    switch (answer.encryptType) {
    case 0:
        break;
    case 1:
        ApplyVeskRc4(payload.data(), payload.size(), answer.iv, sharedKey);
        break;
    case 3: {
        auto ciphertext = EncryptVeskTripleDes(payload, tripleDesKey, answer.iv);
        if (!ciphertext) return std::nullopt;
        payload = std::move(*ciphertext);
        break;
    }
    default:
        return std::nullopt;
    }

    // The 11 bytes are the header: 4-byte length, version, type and 5-byte IV. For type 3 the
    // length counts the ciphertext: a 30-byte payload padded to 32 and enciphered to 40 gives 51.
    const size_t total = 11 + payload.size();
    if (total > kVeskMaxPacketLength) return std::nullopt;
    ByteWriter packet;
    packet.word(static_cast<uint32_t>(total)).byte(1).byte(answer.encryptType).bytes(answer.iv).bytes(payload);
    return packet.take();
}

}  // namespace gardsim
