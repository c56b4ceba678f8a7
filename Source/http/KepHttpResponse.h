#pragma once
// One server reply page turned into typed fields. The page's meaningful content is a list of
// "<!--key=value-->" comments; everything else is ignored and the first occurrence of a key
// counts. The fields are a plain record: the login window and the connection read them.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class KepHttpResponse {
public:
    using PairDictionary = std::map<std::string, std::string>;

    // Values at creation; parsing replaces every one of them (a missing key gives none, 0 or false).
    int m_AuthResponseCode = -1;                               // "error"
    std::optional<std::string> m_Message;                      // "X-Velgano-ShowMessage"
    std::optional<std::string> m_GardName;                     // "X-Velgano-GARD"
    std::optional<std::string> m_LogOffUrl;                    // "LogoffUrl"
    std::optional<std::string> m_StatusUrl;                    // "X-Velgano-StatusURL"
    std::optional<std::string> m_ReportUrl;                    // "X-Velgano-ReportURL"
    std::optional<std::string> m_RedirectUrl;                  // "X-Velgano-RedirectURL"
    std::optional<std::string> m_ValidAPList;                  // "X-Velgano-APList"
    std::optional<std::string> m_UserKey;                      // "X-Velgano-UserKey"
    std::optional<std::string> m_DHCPRefreshMacAddress;        // "X-Velgano-Client-MAC"
    int m_DHCPRefreshReleaseDelayTime = 1;                     // "X-Velgano-DHCP-Release-Delay"
    int m_DHCPRefreshRenewDelayTime = 1;                       // "X-Velgano-DHCP-Renew-Delay"
    int m_VlanChangeDelayTime = 1;                             // "X-Velgano-VLAN-Change-Delay"
    int m_LogoutDHCPRefreshReleaseDelayTime = 0;               // "X-Velgano-Logout-DHCP-Release-Delay"
    int m_LogoutDHCPRefreshRenewDelayTime = 0;                 // "X-Velgano-Logout-DHCP-Renew-Delay"
    int m_LogoutVlanChangeDelayTime = 0;                       // "X-Velgano-Logout-VLAN-Change-Delay"
    int m_LogoutOOBHeartBeatTimer = 0;                         // "X-Velgano-OOB-HB-Timeout"
    bool m_FlagAutoCloseLoginScreen = true;                    // "X-Velgano-Auto-Close-Login-Scr"
    int m_AutoCloseLoginScreenDelayTime = 5;                   // "X-Velgano-Auto-Close-Login-Scr-Time"
    bool m_FlagAutoCloseLogoutScreen = true;                   // "X-Velgano-Auto-Close-Logout-Scr"
    int m_AutoCloseLogoutScreenDelayTime = 5;                  // "X-Velgano-Auto-Close-Logout-Scr-Time"
    std::optional<std::string> m_AuthChallengeMessage;         // "X-Velgano-Reply-Message"
    std::optional<std::string> m_AuthChallengeSessionState;    // "X-Velgano-State"
    bool m_FlagAuthChallengeShowMaskAnswer = true;             // "X-Velgano-Prompt"
    std::optional<std::string> m_AgentVersion;                 // "X-Velgano-Client-Version"
    std::optional<std::string> m_AgentDownloadUrl;             // "X-Velgano-Client-DownloadURL"
    std::optional<std::string> m_NetworkPolicyLink;            // "X-Velgano-DM-Policy"
    bool m_FlagLogoffWhenExit = false;                         // "X-Velgano-DmLogoff-Exit"
    bool m_FlagScanClientRequired = false;                     // "X-Velgano-DM-Scan-Req"
    int32_t m_RemainSessionTime = -2;                          // "X-Velgano-DM-Session-Time"
    std::optional<std::string> m_EncodedDecryptKey;            // "X-Velgano-Ref"
    // Derived from "X-Velgano-Ref": binary, any length, may hold zero bytes. Also the key of
    // the assessment report. Never logged.
    std::optional<std::vector<uint8_t>> m_DecryptKey;
    std::optional<std::string> m_SoftwareCheckList;            // "X-Velgano-DM-Software-List", deciphered

    // False only for a missing or empty page; otherwise every field is filled from the page.
    bool parseContentString(const std::optional<std::string>& page);

    // The comment pairs of a page, or none when a comment has a key but no "=" after it.
    static std::optional<PairDictionary> convertHtmlToDict(std::string_view page);

    // The software list deciphered under the key derived from m_EncodedDecryptKey (which is
    // kept as m_DecryptKey), or none for an empty text, an unusable key or a list that is
    // not Base64 or not UTF-8.
    std::optional<std::string> decrypt(const std::optional<std::string>& text);

    // RC4 in place; returns `data`.
    static uint8_t* decryptData(uint8_t* data, size_t length, const uint8_t* key, size_t keyLength);

    // The record for the log; the derived key shows only as its length.
    std::string description() const;

    // The 16-byte software-list key shared with the server ("SoftwareListKey" setting).
    // Refused (false, the current key stays) unless it is exactly 16 printable ASCII
    // characters. The key is never logged.
    static bool setSoftwareListKey(std::string_view key);
    static void resetSoftwareListKey();
};

// The leading decimal integer of a value, read like C's atoi (leading blanks, one sign,
// digits; no digits gives 0). Values beyond the int range are clamped to it.
int LeadingInteger(std::string_view value);
