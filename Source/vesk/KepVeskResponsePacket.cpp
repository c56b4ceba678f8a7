/*
 * Turns a received Vesk datagram into a KepVeskResponsePacket. parseResponsePacket resets every
 * field, then readFields reads the clear header (length word, version, encryption type, IV). It
 * then deciphers a copy of the payload with that IV and walks the nonce, server name, operation
 * and data with a bounded ByteReader. Any failed read returns false through packetTooShort or
 * readBoundedLength, and the caller then zeroes the version so the answer reads as invalid.
 * IsValidUtf8 screens the server name before it is stored.
 */
#include "KepVeskResponsePacket.h"

#include "store/KepLog.h"
#include "vesk/PacketCiphers.h"
#include "vesk/VeskConstants.h"

#include <climits>

namespace {

// Sizes of the two fixed fields of a VESK_OP_RECV_LOGIN_STATUS_V2 answer.
constexpr size_t kResponderAddressLength = 4;
constexpr size_t kStatusWordLength = 4;

// Logs and returns false, so readFields can end a failed read with a single return of this call.
bool packetTooShort(size_t received) {
    KEP_DEBUG("    (VESK) => <parseResponsePacket> packet of %zu bytes ends before its fields do", received);
    return false;
}

// A length field inside the answer; lengths above the largest answer are absurd.
std::optional<uint32_t> readBoundedLength(ByteReader& reader) {
    const auto length = reader.word();
    if (!length) {
        // A missing word means fewer than four bytes were left; offset plus remaining gives the
        // whole buffer size for the log line.
        packetTooShort(reader.offset() + reader.remaining());
        return std::nullopt;
    }
    // Refusing here keeps a huge stated length from ever reaching reader.bytes or reader.text.
    if (*length > VESK_MAX_PACKET_LENGTH) {
        KEP_DEBUG("    (VESK) => <parseResponsePacket> absurd packet length = %u", *length);
        return std::nullopt;
    }
    return length;
}

void decipherPayload(ByteBuffer& bytes, uint8_t encryptType, const ByteBuffer& iv) {
    // A buffer ending at or before VESK_PAYLOAD_OFFSET is left as received; the reads that follow
    // then report it as too short.
    if (bytes.size() <= VESK_PAYLOAD_OFFSET) return;
    uint8_t* payload = bytes.data() + VESK_PAYLOAD_OFFSET;
    const size_t payloadLength = bytes.size() - VESK_PAYLOAD_OFFSET;
    // Any other encryption type leaves the payload as received, so it is read as plain bytes.
    if (encryptType == VESK_ENCRYPT_RC4)
        doRC4IV(payload, payloadLength, iv.data(), iv.size());
    else if (encryptType == VESK_ENCRYPT_3DES)
        decrypt3DES(payload, payloadLength, iv.data(), iv.size()); // on failure the bytes stay enciphered
}

} // namespace

bool IsValidUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<uint8_t>(text[i]);
        size_t extra = 0;
        uint32_t codePoint = 0;
        // ASCII bytes stand alone; lead bytes 110xxxxx, 1110xxxx and 11110xxx open 2-, 3- and
        // 4-byte sequences, and stray continuation bytes or F8–FF as a lead fall to the final
        // else.
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1;
            codePoint = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2;
            codePoint = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3;
            codePoint = lead & 0x07;
        } else {
            return false;
        }
        // A lead needs `extra` bytes after it: with "\xE2\x82" at the end, size − i is 2 and extra
        // is 2, so the sequence is cut off.
        if (text.size() - i <= extra) return false;
        for (size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<uint8_t>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            codePoint = codePoint << 6 | (next & 0x3F);
        }
        // Indexed by extra, the smallest code point each length may carry: C0 80 decodes to 0,
        // below 0x80, and is refused as overlong.
        static constexpr uint32_t kSmallestForLength[] = {0, 0x80, 0x800, 0x10000};
        if (codePoint < kSmallestForLength[extra] || codePoint > 0x10FFFF ||
            (codePoint >= 0xD800 && codePoint <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

KepVeskResponsePacket::KepVeskResponsePacket(const ByteBuffer& received) {
    if (!received.empty()) parseResponsePacket(received);
}

void KepVeskResponsePacket::parseResponsePacket(const ByteBuffer& received) {
    // Clamped so a buffer above INT32_MAX still gives a positive count in the signed field.
    m_OriginRecvPacketLength = received.size() > INT32_MAX ? INT32_MAX : static_cast<int32_t>(received.size());
    // Every field is reset first so a reused object keeps nothing from an earlier answer when
    // parsing stops early.
    m_PacketLength = 0;
    m_PacketVersion = 0;
    m_EncryptType = 0;
    m_PacketIV.clear();
    m_NounceData.clear();
    m_GardName.reset();
    m_OperationType = 0;
    m_ResponseData.clear();
    m_ResponderIP.clear();
    // Fields read before the failure stay set; only the zeroed version marks the answer invalid.
    if (!readFields(received)) markInvalid();
}

bool KepVeskResponsePacket::readFields(const ByteBuffer& received) {
    // The header is read from the received bytes as they are, since only the part from
    // VESK_PAYLOAD_OFFSET on is enciphered.
    ByteReader header(received.data(), received.size());
    const auto length = header.word();
    const auto version = header.byte();
    const auto encryptType = header.byte();
    const auto iv = header.bytes(VESK_IV_LENGTH);
    if (!length || !version || !encryptType || !iv) return packetTooShort(received.size());
    m_PacketLength = *length;
    m_PacketVersion = *version;
    m_EncryptType = *encryptType;
    m_PacketIV = *iv;

    // Deciphering works on a copy, so `received` is never changed.
    ByteBuffer plain = received;
    decipherPayload(plain, m_EncryptType, m_PacketIV);

    ByteReader reader(plain.data(), plain.size(), VESK_PAYLOAD_OFFSET);
    const auto nonceLength = readBoundedLength(reader);
    if (!nonceLength) return false;
    auto nonce = reader.bytes(*nonceLength);
    if (!nonce) return packetTooShort(received.size());
    m_NounceData = std::move(*nonce);

    const auto nameLength = readBoundedLength(reader);
    if (!nameLength) return false;
    auto name = reader.text(*nameLength);
    if (!name) return packetTooShort(received.size());
    // A name that fails the check leaves m_GardName empty, yet parsing goes on.
    if (IsValidUtf8(*name)) m_GardName = std::move(*name);

    const auto operation = reader.byte();
    if (!operation) return packetTooShort(received.size());
    m_OperationType = *operation;
    // The stated data length is bounded even for the login-status operation, which then ignores
    // it.
    const auto dataLength = readBoundedLength(reader);
    if (!dataLength) return false;

    if (m_OperationType == VESK_OP_RECV_LOGIN_STATUS_V2) {
        // Always a status word and the responder's address, whatever the length says.
        auto status = reader.bytes(kStatusWordLength);
        auto responder = reader.bytes(kResponderAddressLength);
        if (!status || !responder) return packetTooShort(received.size());
        m_ResponseData = std::move(*status);
        m_ResponderIP = std::move(*responder);
    } else {
        auto data = reader.bytes(*dataLength);
        if (!data) return packetTooShort(received.size());
        m_ResponseData = std::move(*data);
    }
    return true;
}

std::string KepVeskResponsePacket::description() const {
    std::string text = "Vesk answer: received=" + std::to_string(m_OriginRecvPacketLength) +
                       ", length=" + std::to_string(m_PacketLength) + ", version=" + std::to_string(m_PacketVersion) +
                       ", encryption=" + std::to_string(m_EncryptType) + ", operation=" +
                       std::to_string(m_OperationType) + ", IV=" + HexOf(m_PacketIV) + ", nonce=" +
                       HexOf(m_NounceData) + ", server=" + m_GardName.value_or("(none)") + ", data=" +
                       HexOf(m_ResponseData);
    // Only a 4-byte responder field, which only the login-status V2 path fills, is printed as a
    // dotted address.
    if (m_ResponderIP.size() == kResponderAddressLength)
        text += ", responder=" + std::to_string(m_ResponderIP[0]) + "." + std::to_string(m_ResponderIP[1]) + "." +
                std::to_string(m_ResponderIP[2]) + "." + std::to_string(m_ResponderIP[3]);
    return text;
}
