/*
 * Builds the bytes of one Vesk request. Setters and addIpMacPairFromNicArray fill the fields.
 * buildPacket refuses an empty IP/MAC list, agent version or OS text, then draws a fresh IV and
 * nonce and calls generatePacketStreamData. That lays out the plain stream through plainStream and
 * appendRequestTail and enciphers everything after VESK_PAYLOAD_OFFSET. Since the IV and nonce are
 * redrawn on each build, building the same request twice gives different bytes.
 */
#include "KepVeskRequestPacket.h"

#include "store/KepLog.h"
#include "vesk/AgentConfigFingerprint.h"
#include "vesk/PacketCiphers.h"
#include "vesk/VeskConstants.h"

#include <openssl/rand.h>

#include <memory>
#include <random>

namespace {

// The session header word holds this tag in its top byte and the length in the low 24 bits: a
// 10-byte identifier gives 0x0100000A.
constexpr uint32_t kSessionHeaderTag = 0x01000000;
constexpr uint32_t kMaxSessionIDLength = 0x00FFFFFF; // the rest of the header word

} // namespace

namespace {

void fillRandom(uint32_t* values, size_t count) {
    if (RAND_bytes(reinterpret_cast<unsigned char*>(values), static_cast<int>(count * sizeof *values)) == 1) return;
    // The generator failed (not seeded yet): fall back on the kernel's device.
    std::random_device device;
    for (size_t i = 0; i < count; ++i) values[i] = device();
}

} // namespace

// The batch is drawn once and held by a shared pointer so copies of the callable keep it alive;
// past count values, each call draws one new value.
VeskRandomSource VeskSystemRandomBatch(size_t count) {
    auto values = std::make_shared<std::vector<uint32_t>>(count);
    fillRandom(values->data(), values->size());
    return [values, next = size_t{0}]() mutable -> uint32_t {
        if (next < values->size()) return (*values)[next++];
        uint32_t value = 0;
        fillRandom(&value, 1);
        return value;
    };
}

KepVeskRequestPacket::KepVeskRequestPacket(uint8_t operationType, std::string agentVersion, std::string osText)
    : m_OperationType(operationType), m_AgentVersionString(std::move(agentVersion)), m_AgentOSString(std::move(osText)) {}

void KepVeskRequestPacket::setAgentOSVersionInfo(std::string versionNumber, std::string buildNumber,
                                                 std::string architecture) {
    m_OSVersionNumber = std::move(versionNumber);
    m_OSBuildNumber = std::move(buildNumber);
    m_OSArchitecture = std::move(architecture);
}

// Each pair adds 10 bytes, 4 of IPv4 then 6 of MAC.
void KepVeskRequestPacket::addIpMacPair(const std::array<uint8_t, 4>& ipv4, const std::array<uint8_t, 6>& mac) {
    AppendBytes(m_IPMACPairData, ipv4.data(), ipv4.size());
    AppendBytes(m_IPMACPairData, mac.data(), mac.size());
}

// The arrays start zeroed, so any byte a converter does not write goes out as zero.
void KepVeskRequestPacket::addIpAddr(const std::string& ipv4, const std::string& mac) {
    std::array<uint8_t, 4> ipBytes{};
    std::array<uint8_t, 6> macBytes{};
    IPv4ToByteArray(ipv4, ipBytes);
    MacAddrToByteArray(mac, macBytes);
    addIpMacPair(ipBytes, macBytes);
}

// Invalid interfaces are skipped; when all fail, the pair data stays empty and buildPacket refuses
// to build.
void KepVeskRequestPacket::addIpMacPairFromNicArray(const std::vector<KepNetInterface>& interfaces) {
    for (const auto& nic : interfaces) {
        if (!IsValidNetworkInterface(&nic, true, false)) continue;
        addIpAddr(nic.m_InterfaceIP, nic.m_InterfaceMacAddress.value_or(std::string()));
    }
}

// A 32-bit draw reduced modulo 255 gives 0 to 254.
uint8_t KepVeskRequestPacket::drawRandomByte(const VeskRandomSource& source) {
    return static_cast<uint8_t>(source() % 255);
}

std::optional<ByteBuffer> KepVeskRequestPacket::buildPacket(uint8_t encryptType) {
    if (m_IPMACPairData.empty() || m_AgentVersionString.empty() || m_AgentOSString.empty()) {
        KEP_DEBUG("    (VESK) => <buildPacket> !!! Can not build the packet: IP/MAC pair data length = %zu, agent "
                  "version = [%s], OS = [%s] !!!",
                  m_IPMACPairData.size(), m_AgentVersionString.c_str(), m_AgentOSString.c_str());
        return std::nullopt;
    }
    m_EncryptType = encryptType;
    m_FlagEncrypted = false;
    m_PacketVersion = VESK_PACKET_VERSION;

    // An injected source replaces the system batch. The batch covers the IV, one draw for the
    // nonce count and the largest nonce, so a build draws nothing more.
    const VeskRandomSource source =
        m_RandomSource ? m_RandomSource : VeskSystemRandomBatch(VESK_IV_LENGTH + 1 + VESK_MAX_NONCE_RANDOM);
    m_PacketIV.clear();
    for (size_t i = 0; i < VESK_IV_LENGTH; ++i) m_PacketIV.push_back(drawRandomByte(source));

    m_NounceData.clear();
    // The count lies between the two bounds inclusive: with bounds 4 and 8, a draw of 200 gives
    // 200 % 5 + 4 = 4.
    const size_t randomCount = drawRandomByte(source) % (VESK_MAX_NONCE_RANDOM - VESK_MIN_NONCE_RANDOM + 1) +
                               VESK_MIN_NONCE_RANDOM;
    for (size_t i = 0; i < randomCount; ++i) m_NounceData.push_back(drawRandomByte(source));
    AppendText(m_NounceData, VESK_NONCE_MARKER);

    m_FlagEncrypted = true;
    return generatePacketStreamData();
}

// Only the OPSWAT-version and URL operations add a tail; every other operation ends after the
// IP/MAC pairs.
void KepVeskRequestPacket::appendRequestTail(ByteBuffer& out, const std::string& configFingerprint) const {
    if (m_OperationType == VESK_OP_SEND_OPSWAT_VERSION) {
        AppendLengthPrefixedText(out, m_OpswatVersion);
    } else if (m_OperationType == VESK_OP_SEND_URL) {
        AppendLengthPrefixedText(out, m_OSVersionNumber);
        AppendLengthPrefixedText(out, m_OSBuildNumber);
        AppendLengthPrefixedText(out, m_OSArchitecture);
        // Each tagged item carries the version the agent holds of that item.
        out.push_back(VESK_DYN_OPSWAT_PACKAGE);
        AppendLengthPrefixedText(out, m_OpswatVersion);
        out.push_back(VESK_DYN_AGENT_CONFIG);
        AppendLengthPrefixedText(out, configFingerprint);
        out.push_back(0x03);
        AppendLengthPrefixedText(out, "0");
        out.push_back(VESK_DYN_AGENT_LOGOUT_URL);
        AppendLengthPrefixedText(out, "0");
    }
}

ByteBuffer KepVeskRequestPacket::plainStream(const std::string& configFingerprint) const {
    ByteBuffer out;
    AppendWord(out, 0); // the length, filled in once every byte is in place
    out.push_back(m_PacketVersion);
    out.push_back(m_EncryptType);
    AppendBytes(out, m_PacketIV);
    AppendWord(out, static_cast<uint32_t>(m_NounceData.size()));
    AppendBytes(out, m_NounceData);
    out.push_back(m_OperationType);
    AppendLengthPrefixedText(out, m_AgentVersionString);
    AppendLengthPrefixedText(out, m_AgentOSString);
    AppendWord(out, static_cast<uint32_t>(m_IPMACPairData.size()));
    AppendBytes(out, m_IPMACPairData);
    appendRequestTail(out, configFingerprint);
    // An empty identifier writes no session header at all.
    if (!m_PSessionID.empty()) {
        AppendWord(out, kSessionHeaderTag | static_cast<uint32_t>(m_PSessionID.size()));
        AppendText(out, m_PSessionID);
    }
    // The length covers the whole plain stream including its own four bytes, big-endian: 300 bytes
    // give 00 00 01 2C.
    const uint32_t length = static_cast<uint32_t>(out.size());
    out[0] = static_cast<uint8_t>(length >> 24);
    out[1] = static_cast<uint8_t>(length >> 16);
    out[2] = static_cast<uint8_t>(length >> 8);
    out[3] = static_cast<uint8_t>(length);
    return out;
}

// Bytes before VESK_PAYLOAD_OFFSET stay plain. RC4 works in place and keeps the length, while 3DES
// may return more bytes than it was given.
bool KepVeskRequestPacket::encipherPayload(ByteBuffer& stream) {
    uint8_t* payload = stream.data() + VESK_PAYLOAD_OFFSET;
    const size_t payloadLength = stream.size() - VESK_PAYLOAD_OFFSET;
    switch (m_EncryptType) {
    case VESK_ENCRYPT_NONE:
        return true;
    case VESK_ENCRYPT_RC4:
        doRC4IV(payload, payloadLength, m_PacketIV.data(), m_PacketIV.size());
        return true;
    case VESK_ENCRYPT_3DES: {
        // One snapshot for both the cipher and the trailer: the server must find the key
        // that actually enciphered the payload.
        const TripleDesKeyRef key = get3DESKey();
        if (!key) {
            KEP_ERROR("    (VESK) => <generatePacketStreamData> !!! No 3DES key is set; the packet is not built !!!");
            return false;
        }
        const auto cipherText = encrypt3DES(*key, payload, payloadLength, m_PacketIV.data(), m_PacketIV.size());
        if (!cipherText || cipherText->size() < payloadLength) {
            KEP_ERROR("    (VESK) => <generatePacketStreamData> !!! 3DES enciphering of %zu payload bytes failed; the "
                      "packet is not built !!!",
                      payloadLength);
            return false;
        }
        // The plain payload is cut off and replaced by the ciphertext. m_PacketLength grows by the
        // extra bytes, and the key index follows as a plain word.
        stream.resize(VESK_PAYLOAD_OFFSET);
        AppendBytes(stream, *cipherText);
        m_PacketLength += static_cast<uint32_t>(cipherText->size() - payloadLength);
        AppendWord(stream, key->index);
        return true;
    }
    default:
        KEP_ERROR("    (VESK) => <generatePacketStreamData> !!! Unknown encryption type %u !!!", m_EncryptType);
        return false;
    }
}

std::optional<ByteBuffer> KepVeskRequestPacket::generatePacketStreamData() {
    // The length is ORed into the low 24 bits of the header word, so a longer identifier is
    // refused here.
    if (m_PSessionID.size() > kMaxSessionIDLength) {
        KEP_ERROR("    (VESK) => <generatePacketStreamData> !!! Session identifier of %zu bytes does not fit its header !!!",
                  m_PSessionID.size());
        return std::nullopt;
    }
    std::string configFingerprint;
    // Only the URL request reads the config file for its fingerprint, from the set path or the
    // default one.
    if (m_OperationType == VESK_OP_SEND_URL)
        configFingerprint = AgentConfigFingerprint(m_AgentConfigPath.value_or(DefaultAgentConfigPath()));

    ByteBuffer stream = plainStream(configFingerprint);
    // This is the plain length; encipherPayload adds any growth from 3DES.
    m_PacketLength = static_cast<uint32_t>(stream.size());
    if (!encipherPayload(stream)) return std::nullopt;
    return stream;
}

std::string KepVeskRequestPacket::description() const {
    return "Vesk request: length=" + std::to_string(m_PacketLength) + ", version=" + std::to_string(m_PacketVersion) +
           ", encryption=" + std::to_string(m_EncryptType) + ", operation=" + std::to_string(m_OperationType) +
           ", IV=" + HexOf(m_PacketIV) + ", nonce=" + HexOf(m_NounceData) + ", agent version=" + m_AgentVersionString +
           ", OS=" + m_AgentOSString + ", IP/MAC pairs=" + HexOf(m_IPMACPairData) +
           ", session identifier length=" + std::to_string(m_PSessionID.size()) +
           (m_OperationType == VESK_OP_SEND_OPSWAT_VERSION || m_OperationType == VESK_OP_SEND_URL
                ? ", OPSWAT version=" + m_OpswatVersion
                : std::string());
}
