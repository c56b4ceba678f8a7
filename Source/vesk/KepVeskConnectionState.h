#pragma once
// What a Vesk connection knows: the request it sent, the answer it holds and the facts
// taken from answers (status word, providers, upgrade data, dynamic URLs, delay). No
// socket here: the connection feeds received datagrams in, tests and fuzzers do the same.
#include "vesk/KepAuthProvider.h"
#include "vesk/KepVeskRequestPacket.h"
#include "vesk/KepVeskResponsePacket.h"
#include "vesk/VeskStatusWord.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class KepVeskConnectionState : public VeskStatusAccessors<KepVeskConnectionState> {
public:
    // The status word reads 15 while no answer is held: state 15 means "no answer".
    static constexpr uint32_t NO_ANSWER_STATUS = 15;

    // Parses the datagram, logs it and returns notifyResponsePacketReceived's verdict.
    bool verifyResponseAndSavePacketInfoFromData(const uint8_t* data, size_t length);
    // Checks an answer against the sent request, keeps it and takes its facts. False, with
    // the held answer dropped, when the check or the operation's length rule fails.
    bool notifyResponsePacketReceived(const KepVeskResponsePacket& answer);
    bool isValidResponsePacket(const KepVeskResponsePacket& answer) const;
    // Zeroes the held answer's data and the status word (state unknown, every flag false).
    void resetVeskData();

    // The request that answers are matched against; replacing it drops the held answer.
    void setSentPacket(KepVeskRequestPacket request);
    const KepVeskRequestPacket& sentPacket() const { return m_SentPacket; }
    const std::optional<KepVeskResponsePacket>& receivedPacket() const { return m_ReceivedPacket; }

    // ---- status word ----
    uint32_t getServerResponseStatus() const { return m_ServerResponseStatusBits; }
    uint32_t serverResponseStatusBits() const;
    // What the accessors read: the word of the held answer, 15 while none is held.
    VeskStatusWord statusWord() const { return VeskStatusWord(serverResponseStatusBits()); }

    // ---- facts of the other answers ----
    // The server name of the held answer; empty when none is held.
    std::string getGardName() const;
    // The responder's 4-byte address of a held login-status answer (version 2), or none.
    std::optional<ByteBuffer> getResponderIP() const;
    const std::vector<KepAuthProvider>& providerList() const { return m_ProviderList; }
    uint32_t stateMustRunAutoUpgrade() const { return m_StateMustRunAutoUpgrade; }
    bool isOpswatUpgrade() const { return m_IsOpswatUpgrade; }
    bool isOpswatUpgradeMandatory() const { return m_IsOpswatUpgradeMandatory; }
    bool flagIsAgentAvailable() const { return m_FlagIsAgentAvailable; }
    uint32_t vpnDelayLoginTime() const { return m_VPNDelayLoginTime; }
    int dataReceivingStatus() const { return m_DataReceivingStatus; }
    const std::optional<std::string>& getDynPostureUrl() const { return m_DynPostureUrl; }
    const std::optional<std::string>& getDynAgentUpgradeUrl() const { return m_DynAgentUpgradeUrl; }
    const std::optional<std::string>& getDynAgentConfigUrl() const { return m_DynAgentConfigUrl; }
    const std::optional<std::string>& getDynAgentLogoutUrl() const { return m_DynAgentLogoutUrl; }
    uint32_t getDynAgentUpgradeMandatory() const { return m_DynAgentUpgradeMandatory; }
    const std::optional<std::string>& getServerOpswatVersion() const { return m_ServerOpswatVersion; }
    const std::optional<std::string>& getOpswateUpgradeUrl() const { return m_OpswateUpgradeUrl; }

protected:
    void dropReceivedPacket() { m_ReceivedPacket.reset(); }

private:
    // Each handler returns false when the answer's data breaks its length rule.
    bool takeLoginStatus(const ByteBuffer& data);
    bool takeProviderList(const ByteBuffer& data);
    bool takeAgentVersion(const ByteBuffer& data);
    bool takeAgentAvailability(const ByteBuffer& data);
    bool takeVpnSsoDelay(const ByteBuffer& data);
    bool takeOpswatVersion(const ByteBuffer& data);
    void takeDynamicUrls(const ByteBuffer& data);
    void logStatusFlags() const;

    KepVeskRequestPacket m_SentPacket;
    std::optional<KepVeskResponsePacket> m_ReceivedPacket;
    int m_DataReceivingStatus = 0;
    uint32_t m_ServerResponseStatusBits = NO_ANSWER_STATUS;
    std::vector<KepAuthProvider> m_ProviderList;
    uint32_t m_StateMustRunAutoUpgrade = 0;
    bool m_IsOpswatUpgrade = false;
    bool m_IsOpswatUpgradeMandatory = false;
    bool m_FlagIsAgentAvailable = false;
    uint32_t m_VPNDelayLoginTime = 0;
    std::optional<std::string> m_DynPostureUrl;
    std::optional<std::string> m_DynAgentUpgradeUrl;
    std::optional<std::string> m_DynAgentConfigUrl;
    uint32_t m_DynAgentUpgradeMandatory = 0;
    std::optional<std::string> m_DynAgentLogoutUrl;
    std::optional<std::string> m_ServerOpswatVersion;
    std::optional<std::string> m_OpswateUpgradeUrl;
};

// Upgrade decision for an offered agent version: 0 none (ours is not older), 1 optional, 2 mandatory.
uint32_t AgentUpgradeDecision(std::string_view offeredVersion, bool mandatory);
