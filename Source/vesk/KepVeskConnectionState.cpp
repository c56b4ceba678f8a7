/*
 * Turns a received Vesk datagram into kept facts. verifyResponseAndSavePacketInfoFromData parses
 * the bytes and passes the answer to notifyResponsePacketReceived. That method checks the answer
 * against the request stored by setSentPacket, keeps it, and dispatches on its operation type to
 * one handler per answer kind. Each handler writes its own fields, and a failed length rule
 * rejects and drops the whole answer. The status accessors read the stored word only while an
 * answer is held; after setSentPacket drops it, they read the no-answer value 15.
 */
#include "KepVeskConnectionState.h"

#include "store/KepLog.h"
#include "sys/TextUtils.h"
#include "vesk/VeskAnswerCheck.h"
#include "vesk/VeskConstants.h"

namespace {

constexpr uint8_t kProviderSeparator = ';';
// In a flags word, bit 1 marks mandatory and bit 0 available: flags 3 sets both, flags 2 only
// mandatory.
constexpr uint32_t kMandatoryFlag = 1U << 1;
constexpr uint32_t kAvailableFlag = 1U << 0;

const char* yesNo(bool value) { return value ? "YES" : "NO"; }

// Empty wire texts become none, so an empty URL assigned to a field clears it.
std::optional<std::string> noneWhenEmpty(std::string text) {
    if (text.empty()) return std::nullopt;
    return text;
}

// One dynamic-URL record; none when it would run past the answer data.
struct DynamicUrlRecord {
    uint8_t itemType;
    uint32_t flags;
    std::optional<std::string> url;
    std::optional<std::string> version;
};

// Reads a type byte, a flags word, a URL length word and that many URL bytes, then a version
// length word and that many version bytes. Any read that would pass the end of the data makes the
// whole record none.
std::optional<DynamicUrlRecord> readDynamicUrlRecord(ByteReader& reader) {
    const auto itemType = reader.byte();
    const auto flags = reader.word();
    if (!itemType || !flags) return std::nullopt;
    const auto urlLength = reader.word();
    if (!urlLength) return std::nullopt;
    auto url = reader.text(*urlLength);
    if (!url) return std::nullopt;
    const auto versionLength = reader.word();
    if (!versionLength) return std::nullopt;
    auto version = reader.text(*versionLength);
    if (!version) return std::nullopt;
    return DynamicUrlRecord{*itemType, *flags, noneWhenEmpty(std::move(*url)), noneWhenEmpty(std::move(*version))};
}

const char* textOrNone(const std::optional<std::string>& text) { return text ? text->c_str() : "(none)"; }

} // namespace

// Returns 0 whenever compareVersions ranks KEP_AGENT_VERSION equal to or above the offered
// version, whatever the flag says; otherwise 2 when mandatory and 1 when not.
uint32_t AgentUpgradeDecision(std::string_view offeredVersion, bool mandatory) {
    if (compareVersions(KEP_AGENT_VERSION, offeredVersion) >= 0) return 0;
    return mandatory ? 2 : 1;
}

// Dropping the held answer keeps an answer to an older request from outliving a new send.
void KepVeskConnectionState::setSentPacket(KepVeskRequestPacket request) {
    m_SentPacket = std::move(request);
    m_ReceivedPacket.reset();
}

bool KepVeskConnectionState::verifyResponseAndSavePacketInfoFromData(const uint8_t* data, size_t length) {
    // A null pointer gives an empty buffer whatever the length.
    const ByteBuffer received = data != nullptr ? ByteBuffer(data, data + length) : ByteBuffer();
    const KepVeskResponsePacket answer(received);
    KEP_DEBUG("    (VESK) => <verifyResponseAndSavePacketInfoFromData> * VESK RESPONSE RECEIVED: %s",
              answer.description().c_str());
    return notifyResponsePacketReceived(answer);
}

bool KepVeskConnectionState::isValidResponsePacket(const KepVeskResponsePacket& answer) const {
    return IsValidVeskAnswer(answer, m_SentPacket);
}

// The answer is kept before the handler runs because the accessors that takeLoginStatus logs and
// tests read the new word only while an answer is held.
bool KepVeskConnectionState::notifyResponsePacketReceived(const KepVeskResponsePacket& answer) {
    if (!isValidResponsePacket(answer)) return false;
    m_ReceivedPacket = answer;
    m_DataReceivingStatus = 1;
    const ByteBuffer& data = answer.responseData();
    KEP_DEBUG("    (VESK) => <notifyResponsePacketReceived> ---> Received data: %s",
              BytesToHexString(data.data(), data.size()).c_str());

    // Types without a case are accepted with no facts taken, and the dynamic-URL handler cannot
    // reject.
    bool accepted = true;
    switch (answer.operationType()) {
    case VESK_OP_RECV_LOGIN_STATUS_V1:
    case VESK_OP_RECV_LOGIN_STATUS_V2:
        accepted = takeLoginStatus(data);
        break;
    case VESK_OP_RECV_PROVIDER_LIST:
        accepted = takeProviderList(data);
        break;
    case VESK_OP_RECV_AGENT_VERSION:
        accepted = takeAgentVersion(data);
        break;
    case VESK_OP_RECV_AGENT_AVAILABILITY:
        accepted = takeAgentAvailability(data);
        break;
    case VESK_OP_RECV_VPN_SSO_DELAY:
        accepted = takeVpnSsoDelay(data);
        break;
    case VESK_OP_RECV_OPSWAT_VERSION:
        accepted = takeOpswatVersion(data);
        break;
    case VESK_OP_RECV_URL:
        takeDynamicUrls(data);
        break;
    default:
        break; // kept as it is
    }
    // Only the held answer is dropped. m_DataReceivingStatus, and any field a handler already
    // reset before failing, keep their new values.
    if (!accepted) {
        m_ReceivedPacket.reset();
        return false;
    }
    const bool statusAnswer =
        answer.operationType() == VESK_OP_RECV_LOGIN_STATUS_V1 || answer.operationType() == VESK_OP_RECV_LOGIN_STATUS_V2;
    // Skipped for a login-status answer with the sync retry bit set, since takeLoginStatus has
    // already logged the retry banner.
    if (!(statusAnswer && isLoginStatusSyncRetry()))
        KEP_DEBUG("    (VESK) => <notifyResponsePacketReceived> * VESK Communication: Received Response for op type %d!",
                  answer.operationType());
    return true;
}

// Exactly one 4-byte word replaces the status bits; a 3- or 5-byte answer is rejected and the old
// bits stay.
bool KepVeskConnectionState::takeLoginStatus(const ByteBuffer& data) {
    if (data.size() != 4) {
        KEP_DEBUG("    (VESK) => <notifyResponsePacketReceived> !!! Packet response login status data mismatches. "
                  "Expect length 4 but get %d !!!",
                  static_cast<int>(data.size()));
        return false;
    }
    m_ServerResponseStatusBits = ReadWordAt(data.data());
    KEP_DEBUG("    (VESK) => <notifyResponsePacketReceived> ---> Agent's status bits is %u", m_ServerResponseStatusBits);
    logStatusFlags();
    if (isLoginStatusSyncRetry()) {
        KEP_DEBUG("    (VESK) => <notifyResponsePacketReceived> "
                  "++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++");
        KEP_DEBUG("     (VESK) => <notifyResponsePacketReceived> [SYNC RETRY FLAG] Continue to check sync retry flag "
                  "until clear.");
        KEP_DEBUG("    (VESK) => <notifyResponsePacketReceived> "
                  "++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++");
    }
    return true;
}

void KepVeskConnectionState::logStatusFlags() const {
    KEP_DEBUG("    (VESK) => <notifyResponsePacketReceived> ---> Vesk state=%d, in VPN SSO table=%s, certified=%s, "
              "Windows AD SSO=%s, OS mismatch=%s, device state=%d, L3=%s, fail-open=%s, fail-close=%s, VPN SSO "
              "required=%s, Rimo V2 SSO required=%s, sync retry=%s, rekey=%s, dynamic URL supported=%s, "
              "rediscovery=%s, fast OPSWAT supported=%s",
              getVeskState(), yesNo(isInVpnSsoTable()), yesNo(isCertified()), yesNo(isWinAdSso()),
              yesNo(isMacOsMismatch()), getDeviceState(), yesNo(isL3()), yesNo(isFailOpen()), yesNo(isFailClose()),
              yesNo(isVPNSsoRequired()), yesNo(isRimoV2SsoRequired()), yesNo(isLoginStatusSyncRetry()),
              yesNo(isRekey()), yesNo(isDynamicURLSupported()), yesNo(isRediscovery()),
              yesNo(isFastOpswatSupported()));
}

// A single zero byte clears the list; an empty buffer is rejected and keeps the old one.
bool KepVeskConnectionState::takeProviderList(const ByteBuffer& data) {
    if (data.empty()) {
        KEP_DEBUG("    (VESK) => <notifyResponsePacketReceived> !!! Packet response for Authentication Provider list is "
                  "empty !!!");
        return false;
    }
    std::vector<KepAuthProvider> providers;
    if (data.size() == 1 && data[0] == 0x00) {
        KEP_DEBUG("    (VESK) => <notifyResponsePacketReceived> Provider list is empty on the server!");
        m_ProviderList = std::move(providers);
        return true;
    }
    // Records of a type byte and a name up to ";"; a last name without ";" runs to the end.
    size_t position = 0;
    // Each pass takes a type byte, then name bytes up to the next separator or the end, then steps
    // past the separator. Example: 01 'A' ';' 02 'B' gives type 1 "A" and type 2 "B". A trailing
    // ';' adds nothing, and a lone final type byte gives a provider with an empty name.
    while (position < data.size()) {
        KepAuthProvider provider;
        provider.setProviderType(data[position++]);
        size_t end = position;
        while (end < data.size() && data[end] != kProviderSeparator) ++end;
        provider.setProviderName(std::string(data.begin() + static_cast<long>(position),
                                             data.begin() + static_cast<long>(end)));
        providers.push_back(std::move(provider));
        position = end + 1;
    }
    m_ProviderList = std::move(providers);
    for (const auto& provider : m_ProviderList)
        KEP_DEBUG("    (VESK) => <notifyResponsePacketReceived> %s", provider.description().c_str());
    return true;
}

// Cleared first, so a rejected short answer leaves no upgrade pending.
bool KepVeskConnectionState::takeAgentVersion(const ByteBuffer& data) {
    m_StateMustRunAutoUpgrade = 0;
    // Nine bytes are the 4-byte mandatory word plus at least five bytes of version text, which
    // runs from byte 4 to the end.
    if (data.size() < 9) {
        KEP_DEBUG("    (VESK) => <notifyResponsePacketReceived> !!! Packet response agent version data mismatches. "
                  "Expect length at leaset 9 but get %d !!!",
                  static_cast<int>(data.size()));
        return false;
    }
    // Only a word of exactly 1 is mandatory; 2 or any other value counts as optional.
    const bool mandatory = ReadWordAt(data.data()) == 1;
    const std::string serverVersion(data.begin() + 4, data.end());
    m_StateMustRunAutoUpgrade = AgentUpgradeDecision(serverVersion, mandatory);
    KEP_DEBUG("    (VESK) => <notifyResponsePacketReceived> Server's agent version %s (mandatory=%s): upgrade "
              "decision %u",
              serverVersion.c_str(), yesNo(mandatory), m_StateMustRunAutoUpgrade);
    return true;
}

bool KepVeskConnectionState::takeAgentAvailability(const ByteBuffer& data) {
    if (data.size() != 4) {
        KEP_DEBUG("    (VESK) => <notifyResponsePacketReceived> !!! Packet response agent download availability data "
                  "mismatches. Expect length 4 but get %d !!!",
                  static_cast<int>(data.size()));
        return false;
    }
    m_FlagIsAgentAvailable = ReadWordAt(data.data()) == 1;
    return true;
}

bool KepVeskConnectionState::takeVpnSsoDelay(const ByteBuffer& data) {
    if (data.size() != 4) {
        KEP_DEBUG("    (VESK) => <notifyResponsePacketReceived> !!! Packet response agent VPN SSO delay data "
                  "mismatches. Expect length 4 but get %d !!!",
                  static_cast<int>(data.size()));
        return false;
    }
    m_VPNDelayLoginTime = ReadWordAt(data.data());
    return true;
}

// Both flags are cleared first, so a rejected answer leaves nothing flagged.
bool KepVeskConnectionState::takeOpswatVersion(const ByteBuffer& data) {
    m_IsOpswatUpgrade = false;
    m_IsOpswatUpgradeMandatory = false;
    if (data.size() < 12) {
        KEP_DEBUG("    (VESK) => <notifyResponsePacketReceived> !!! Packet response OPSWAT version data mismatches. "
                  "Expect length at least 12 but get %d !!!",
                  static_cast<int>(data.size()));
        return false;
    }
    ByteReader reader(data.data(), data.size());
    // The 12-byte minimum keeps this first read from running short, so it is dereferenced without
    // a check.
    const uint32_t flags = *reader.word();
    m_IsOpswatUpgrade = (flags & kAvailableFlag) != 0;
    m_IsOpswatUpgradeMandatory = (flags & kMandatoryFlag) != 0;
    const auto versionLength = reader.word();
    // Each read runs only if the one before succeeded.
    auto version = versionLength ? reader.text(*versionLength) : std::nullopt;
    const auto urlLength = version ? reader.word() : std::nullopt;
    auto url = urlLength ? reader.text(*urlLength) : std::nullopt;
    // Version and URL are replaced together and only when both are non-empty; otherwise the
    // previous values stay.
    if (version && url && !version->empty() && !url->empty()) {
        m_ServerOpswatVersion = std::move(*version);
        m_OpswateUpgradeUrl = std::move(*url);
    }
    KEP_DEBUG("    (VESK) => <notifyResponsePacketReceived> OPSWAT upgrade=%s, mandatory=%s, server version=%s, URL=%s",
              yesNo(m_IsOpswatUpgrade), yesNo(m_IsOpswatUpgradeMandatory), textOrNone(m_ServerOpswatVersion),
              textOrNone(m_OpswateUpgradeUrl));
    return true;
}

// The upgrade decision and OPSWAT flags are cleared up front. The URL fields and the OPSWAT
// version and URL change only when a record of their type arrives.
void KepVeskConnectionState::takeDynamicUrls(const ByteBuffer& data) {
    m_DynAgentUpgradeMandatory = 0;
    m_IsOpswatUpgrade = false;
    m_IsOpswatUpgradeMandatory = false;
    ByteReader reader(data.data(), data.size());
    const auto count = reader.word();
    // A missing count word means no records. A record that runs past the data stops the loop, but
    // earlier records stay applied and the answer is still accepted.
    for (uint32_t i = 0; count && i < *count; ++i) {
        auto record = readDynamicUrlRecord(reader);
        if (!record) {
            KEP_DEBUG("    (VESK) => <notifyResponsePacketReceived> Dynamic URL record %u runs past the data; the rest "
                      "is ignored",
                      i);
            break;
        }
        KEP_DEBUG("    (VESK) => <notifyResponsePacketReceived> Dynamic item type %u, flags %u, URL %s, version %s",
                  record->itemType, record->flags, textOrNone(record->url), textOrNone(record->version));
        switch (record->itemType) {
        case VESK_DYN_POSTURE_URL:
            m_DynPostureUrl = record->url;
            break;
        case VESK_DYN_AGENT_UPGRADE:
            if (record->url && record->version) {
                m_DynAgentUpgradeUrl = record->url;
                const uint32_t decision = AgentUpgradeDecision(*record->version, (record->flags & kMandatoryFlag) != 0);
                // A zero decision does not overwrite, so a later up-to-date record cannot clear an
                // earlier pending upgrade.
                if (decision != 0) m_DynAgentUpgradeMandatory = decision;
            }
            break;
        case VESK_DYN_OPSWAT_PACKAGE:
            // The flags follow every OPSWAT record, even one whose URL or version is empty.
            m_IsOpswatUpgrade = (record->flags & kAvailableFlag) != 0;
            m_IsOpswatUpgradeMandatory = (record->flags & kMandatoryFlag) != 0;
            if (record->url && record->version) {
                m_OpswateUpgradeUrl = record->url;
                m_ServerOpswatVersion = record->version;
            }
            break;
        case VESK_DYN_AGENT_CONFIG:
            m_DynAgentConfigUrl = record->url;
            KEP_DEBUG("    (VESK) => <notifyResponsePacketReceived> Agent configuration version %s, server decision %s",
                      textOrNone(record->version), yesNo((record->flags & kAvailableFlag) != 0));
            break;
        case VESK_DYN_AGENT_LOGOUT_URL:
            m_DynAgentLogoutUrl = record->url;
            break;
        default:
            break; // item types this agent does not use
        }
    }
}

void KepVeskConnectionState::resetVeskData() {
    // The answer stays held, with its data replaced by zeros of the same length. With bits 0, the
    // accessors then read 0, not 15.
    if (m_ReceivedPacket) m_ReceivedPacket->setResponseData(ByteBuffer(m_ReceivedPacket->responseData().size(), 0));
    m_ServerResponseStatusBits = 0;
    KEP_DEBUG("    (VESK) => <resetVeskData> * VESK DATA RESET: %s",
              m_ReceivedPacket ? m_ReceivedPacket->description().c_str() : "(no answer held)");
}

uint32_t KepVeskConnectionState::serverResponseStatusBits() const {
    // Before any answer, or after setSentPacket, this yields 15 while getServerResponseStatus
    // still returns the stored bits.
    return m_ReceivedPacket ? m_ServerResponseStatusBits : NO_ANSWER_STATUS;
}

std::string KepVeskConnectionState::getGardName() const {
    if (!m_ReceivedPacket) return {};
    return m_ReceivedPacket->gardName().value_or(std::string());
}

std::optional<ByteBuffer> KepVeskConnectionState::getResponderIP() const {
    // An empty responder address becomes none, so callers never get a zero-length buffer.
    if (!m_ReceivedPacket || m_ReceivedPacket->responderIP().empty()) return std::nullopt;
    return m_ReceivedPacket->responderIP();
}
