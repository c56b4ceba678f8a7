#pragma once
// One Vesk request: its fields and the datagram built from them. Building is pure apart
// from reading the agent configuration for the dynamic-URL fingerprint; the random
// source of IV and nonce can be replaced so that tests see fixed bytes.
#include "sys/KepNetInterface.h"
#include "vesk/WireBytes.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Returns uniformly distributed 32-bit values; the packet reduces them modulo 255.
using VeskRandomSource = std::function<uint32_t()>;
// Draws from OpenSSL's cryptographic generator: the nonce is what ties an answer to its
// request, so it must not be predictable. One call fetches `count` values at once (each
// call into the generator costs a system call), and the source falls back on single
// draws once they are used up.
VeskRandomSource VeskSystemRandomBatch(size_t count);

class KepVeskRequestPacket {
public:
    KepVeskRequestPacket() = default;
    KepVeskRequestPacket(uint8_t operationType, std::string agentVersion, std::string osText);

    void setOperationType(uint8_t operationType) { m_OperationType = operationType; }
    void setAgentVersionString(std::string text) { m_AgentVersionString = std::move(text); }
    void setAgentOSString(std::string text) { m_AgentOSString = std::move(text); }
    void setIV(ByteBuffer iv) { m_PacketIV = std::move(iv); }
    void setNounce(ByteBuffer nonce) { m_NounceData = std::move(nonce); }
    void setPSessionID(std::string sessionID) { m_PSessionID = std::move(sessionID); }
    void setOpswatVersion(std::string version) { m_OpswatVersion = std::move(version); }
    // The three texts of the dynamic-URL request.
    void setAgentOSVersionInfo(std::string versionNumber, std::string buildNumber, std::string architecture);

    // Appends one 10-byte pair: IPv4 address in network order, then the MAC address.
    void addIpMacPair(const std::array<uint8_t, 4>& ipv4, const std::array<uint8_t, 6>& mac);
    // Dotted IPv4 text and colon-separated MAC text.
    void addIpAddr(const std::string& ipv4, const std::string& mac);
    // One pair for every active interface with an address, in array order.
    void addIpMacPairFromNicArray(const std::vector<KepNetInterface>& interfaces);

    // Replaces the system generator (tests use fixed draws).
    void setRandomSource(VeskRandomSource source) { m_RandomSource = std::move(source); }
    // Where the dynamic-URL request reads "setting.xml"; the user's agent folder unless set.
    void setAgentConfigPath(std::string path) { m_AgentConfigPath = std::move(path); }

    // Draws a fresh IV and nonce and returns the datagram, or none when the address pairs,
    // agent version or OS text are missing, the encryption type is unknown, or 3DES
    // cannot encipher the payload (no key, too long).
    std::optional<ByteBuffer> buildPacket(uint8_t encryptType);
    // The datagram from the current fields, IV and nonce included.
    std::optional<ByteBuffer> generatePacketStreamData();

    uint32_t packetLength() const { return m_PacketLength; }
    uint8_t packetVersion() const { return m_PacketVersion; }
    uint8_t encryptType() const { return m_EncryptType; }
    uint8_t operationType() const { return m_OperationType; }
    const ByteBuffer& packetIV() const { return m_PacketIV; }
    const ByteBuffer& nounceData() const { return m_NounceData; }
    const ByteBuffer& ipMacPairData() const { return m_IPMACPairData; }
    const std::string& agentVersionString() const { return m_AgentVersionString; }
    const std::string& agentOSString() const { return m_AgentOSString; }
    const std::string& pSessionID() const { return m_PSessionID; }
    const std::string& opswatVersion() const { return m_OpswatVersion; }
    bool isEncrypted() const { return m_FlagEncrypted; }

    // One line for the event log; the session identifier appears only as its length.
    std::string description() const;

private:
    static uint8_t drawRandomByte(const VeskRandomSource& source);
    ByteBuffer plainStream(const std::string& configFingerprint) const;
    void appendRequestTail(ByteBuffer& out, const std::string& configFingerprint) const;
    bool encipherPayload(ByteBuffer& stream);

    uint32_t m_PacketLength = 0;
    uint8_t m_PacketVersion = 0;
    uint8_t m_EncryptType = 0;
    ByteBuffer m_PacketIV;
    ByteBuffer m_NounceData;
    uint8_t m_OperationType = 0;
    std::string m_AgentVersionString;
    std::string m_AgentOSString;
    ByteBuffer m_IPMACPairData;
    std::string m_PSessionID;
    std::string m_OSBuildNumber;
    std::string m_OSVersionNumber;
    std::string m_OSArchitecture;
    std::string m_OpswatVersion;
    bool m_FlagEncrypted = false;

    VeskRandomSource m_RandomSource;
    std::optional<std::string> m_AgentConfigPath;
};
