#pragma once
// One Vesk answer as received: the parser deciphers the payload and reads its fields,
// never looking past the bytes received. A datagram that is too short for a field, or
// that states a length above VESK_MAX_PACKET_LENGTH, comes out with version 0, which
// the validity check refuses.
#include "vesk/WireBytes.h"

#include <cstdint>
#include <optional>
#include <string>

class KepVeskResponsePacket {
public:
    KepVeskResponsePacket() = default;
    // Parses the bytes when there are any.
    explicit KepVeskResponsePacket(const ByteBuffer& received);

    void parseResponsePacket(const ByteBuffer& received);

    int32_t originRecvPacketLength() const { return m_OriginRecvPacketLength; }
    uint32_t packetLength() const { return m_PacketLength; }
    uint8_t packetVersion() const { return m_PacketVersion; }
    uint8_t encryptType() const { return m_EncryptType; }
    const ByteBuffer& packetIV() const { return m_PacketIV; }
    const ByteBuffer& nounceData() const { return m_NounceData; }
    // None when the answer carried no name or a name that is not UTF-8.
    const std::optional<std::string>& gardName() const { return m_GardName; }
    uint8_t operationType() const { return m_OperationType; }
    const ByteBuffer& responseData() const { return m_ResponseData; }
    const ByteBuffer& responderIP() const { return m_ResponderIP; }

    void setOperationType(uint8_t operationType) { m_OperationType = operationType; }
    void setGardName(std::optional<std::string> name) { m_GardName = std::move(name); }
    void setResponseData(ByteBuffer data) { m_ResponseData = std::move(data); }
    void setResponderIP(ByteBuffer address) { m_ResponderIP = std::move(address); }
    void setIV(ByteBuffer iv) { m_PacketIV = std::move(iv); }
    void setNounce(ByteBuffer nonce) { m_NounceData = std::move(nonce); }

    // One line for the event log.
    std::string description() const;

private:
    bool readFields(const ByteBuffer& plain);
    void markInvalid() { m_PacketVersion = 0; }

    int32_t m_OriginRecvPacketLength = 0;
    uint32_t m_PacketLength = 0;
    uint8_t m_PacketVersion = 0;
    uint8_t m_EncryptType = 0;
    ByteBuffer m_PacketIV;
    ByteBuffer m_NounceData;
    std::optional<std::string> m_GardName;
    uint8_t m_OperationType = 0;
    ByteBuffer m_ResponseData;
    ByteBuffer m_ResponderIP;
};

// True when every byte forms well-formed UTF-8 (no overlong forms or surrogates).
bool IsValidUtf8(std::string_view text);
