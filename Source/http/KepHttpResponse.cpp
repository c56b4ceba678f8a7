/*
 * Reads server reply pages whose data sits in HTML comments shaped like "<!-- key=value -->", and
 * maps the named entries onto text, integer and flag fields of KepHttpResponse. The software list
 * entry arrives encrypted. The "X-Velgano-Ref" entry is Base64-decoded and then RC4-decrypted with
 * a process-wide 16-byte list key, which gives the key for this reply. That key then decrypts the
 * Base64-decoded list. The list key is shared under a mutex; setSoftwareListKey replaces it and
 * resetSoftwareListKey restores the default.
 */
#include "KepHttpResponse.h"

#include "vesk/KepVeskResponsePacket.h" // IsValidUtf8
#include "store/KepLog.h"
#include "sys/Base64.h"
#include "sys/Rc4.h"

#include <array>
#include <climits>
#include <cstring>
#include <mutex>

namespace {

// The build's software-list key; the "SoftwareListKey" setting may replace it.
constexpr std::string_view kDefaultSoftwareListKey = "VelSwListKey2024";
// setSoftwareListKey accepts only keys of exactly this length, and the initial copy reads this
// many bytes from the default.
constexpr size_t kSoftwareListKeyLength = 16;

// Guards softwareListKeyBytes, which setSoftwareListKey can write while decrypt reads it.
std::mutex softwareListKeyMutex;
std::array<uint8_t, kSoftwareListKeyLength> softwareListKeyBytes = [] {
    std::array<uint8_t, kSoftwareListKeyLength> bytes{};
    std::memcpy(bytes.data(), kDefaultSoftwareListKey.data(), kSoftwareListKeyLength);
    return bytes;
}();

// Returns a copy, so the RC4 pass runs on one consistent key without holding the lock.
std::array<uint8_t, kSoftwareListKeyLength> currentSoftwareListKey() {
    std::lock_guard lock(softwareListKeyMutex);
    return softwareListKeyBytes;
}

bool isPageSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

size_t skipSpaces(std::string_view text, size_t at) {
    while (at < text.size() && isPageSpace(text[at])) ++at;
    return at;
}

std::optional<std::string> textOf(const KepHttpResponse::PairDictionary& pairs, const char* key) {
    const auto found = pairs.find(key);
    if (found == pairs.end()) return std::nullopt;
    return found->second;
}

// A missing key reads as 0, and so does text that does not start with a number.
int integerOf(const KepHttpResponse::PairDictionary& pairs, const char* key) {
    const auto text = textOf(pairs, key);
    return text ? LeadingInteger(*text) : 0;
}

// Only a value that reads as exactly 1 sets a flag: "1abc" gives true, while "2" and "yes" give
// false.
bool flagOf(const KepHttpResponse::PairDictionary& pairs, const char* key) {
    return integerOf(pairs, key) == 1;
}

std::string show(const std::optional<std::string>& text) {
    return text ? *text : "(null)";
}

} // namespace

// Skips leading whitespace (space and '\t' to '\r'), takes one optional sign, then reads digits up
// to the first non-digit. The magnitude is capped at INT_MAX+1, so long digit runs cannot
// overflow. A positive result is then clamped to INT_MAX, and "-2147483648" gives INT_MIN exactly.
// For example, " -12x" gives -12 and "99999999999" gives INT_MAX.
int LeadingInteger(std::string_view value) {
    size_t at = 0;
    while (at < value.size() && (value[at] == ' ' || (value[at] >= '\t' && value[at] <= '\r'))) ++at;
    bool negative = false;
    if (at < value.size() && (value[at] == '-' || value[at] == '+')) negative = value[at++] == '-';
    long long magnitude = 0;
    for (; at < value.size() && value[at] >= '0' && value[at] <= '9'; ++at) {
        magnitude = magnitude * 10 + (value[at] - '0');
        if (magnitude > static_cast<long long>(INT_MAX) + 1) magnitude = static_cast<long long>(INT_MAX) + 1;
    }
    const long long signedValue = negative ? -magnitude : magnitude;
    if (signedValue > INT_MAX) return INT_MAX;
    return static_cast<int>(signedValue);
}

// Finds each "<!--" in turn. The key runs from the first non-space after it up to the next '=',
// and may keep trailing spaces. The value runs from the first non-space after '=' up to "-->", or
// to the page end when none follows. The '=' search covers the rest of the page, not only the
// current comment.
std::optional<KepHttpResponse::PairDictionary> KepHttpResponse::convertHtmlToDict(std::string_view page) {
    PairDictionary pairs;
    size_t at = 0;
    while (true) {
        at = skipSpaces(page, at);
        const size_t open = page.find("<!--", at);
        // Returns what has been collected once no further "<!--" remains.
        if (at >= page.size() || open == std::string_view::npos) return pairs;
        const size_t keyStart = skipSpaces(page, open + 4);
        const size_t equals = page.find('=', keyStart);
        // A page that ends with "<!--" and only spaces after it still succeeds with the pairs
        // found so far.
        if (equals == std::string_view::npos && keyStart >= page.size()) return pairs; // "<!--" ends the page
        if (equals == std::string_view::npos) {
            KEP_DEBUG("<convertHtmlToDict> Can not find '=' at location %d (%s) in response html during parsing. - %s",
                      static_cast<int>(keyStart), std::string(page.substr(keyStart)).c_str(),
                      std::string(page).c_str());
            return std::nullopt;
        }
        const std::string key(page.substr(keyStart, equals - keyStart));
        // An empty key, as in "<!--=x-->", resumes the scan at the '='. No pair is added, and the
        // search moves on to the next "<!--".
        if (key.empty()) {
            at = equals;
            continue;
        }
        const size_t valueStart = skipSpaces(page, equals + 1);
        const size_t close = page.find("-->", valueStart);
        const size_t valueEnd = close == std::string_view::npos ? page.size() : close;
        // Without "-->" the value runs to the page end, and the next pass returns.
        at = close == std::string_view::npos ? page.size() : close + 3;
        const std::string value(page.substr(valueStart, valueEnd - valueStart));
        // An entry with an empty value is dropped, and the scan goes on after it.
        if (value.empty()) {
            KEP_DEBUG("<convertHtmlToDict> found first value return false");
            continue;
        }
        KEP_DEBUG("<convertHtmlToDict> Add to dictionary: Key = %s, Value = %s.", key.c_str(), value.c_str());
        pairs.emplace(key, value); // keeps the first occurrence of a key
    }
}

// Fails only for a missing or empty page. A page that cannot be parsed becomes an empty
// dictionary, so every field is reset to none, 0 or false and the call still returns true.
bool KepHttpResponse::parseContentString(const std::optional<std::string>& page) {
    if (!page || page->empty()) {
        KEP_DEBUG("<parseContentString> !!! Receive 0 bytes from the HTTP response !!!");
        return false;
    }
    KEP_DEBUG("<parseContentString> Response HTML: %s", page->c_str());
    const PairDictionary pairs = convertHtmlToDict(*page).value_or(PairDictionary{});

    m_AuthResponseCode = integerOf(pairs, "error");
    m_Message = textOf(pairs, "X-Velgano-ShowMessage");
    m_GardName = textOf(pairs, "X-Velgano-GARD");
    m_LogOffUrl = textOf(pairs, "LogoffUrl");
    m_StatusUrl = textOf(pairs, "X-Velgano-StatusURL");
    m_ReportUrl = textOf(pairs, "X-Velgano-ReportURL");
    m_RedirectUrl = textOf(pairs, "X-Velgano-RedirectURL");
    m_ValidAPList = textOf(pairs, "X-Velgano-APList");
    m_UserKey = textOf(pairs, "X-Velgano-UserKey");
    m_DHCPRefreshMacAddress = textOf(pairs, "X-Velgano-Client-MAC");
    m_DHCPRefreshReleaseDelayTime = integerOf(pairs, "X-Velgano-DHCP-Release-Delay");
    m_DHCPRefreshRenewDelayTime = integerOf(pairs, "X-Velgano-DHCP-Renew-Delay");
    m_VlanChangeDelayTime = integerOf(pairs, "X-Velgano-VLAN-Change-Delay");
    m_LogoutDHCPRefreshReleaseDelayTime = integerOf(pairs, "X-Velgano-Logout-DHCP-Release-Delay");
    m_LogoutDHCPRefreshRenewDelayTime = integerOf(pairs, "X-Velgano-Logout-DHCP-Renew-Delay");
    m_LogoutVlanChangeDelayTime = integerOf(pairs, "X-Velgano-Logout-VLAN-Change-Delay");
    m_LogoutOOBHeartBeatTimer = integerOf(pairs, "X-Velgano-OOB-HB-Timeout");
    m_FlagAutoCloseLoginScreen = flagOf(pairs, "X-Velgano-Auto-Close-Login-Scr");
    m_AutoCloseLoginScreenDelayTime = integerOf(pairs, "X-Velgano-Auto-Close-Login-Scr-Time");
    m_FlagAutoCloseLogoutScreen = flagOf(pairs, "X-Velgano-Auto-Close-Logout-Scr");
    m_AutoCloseLogoutScreenDelayTime = integerOf(pairs, "X-Velgano-Auto-Close-Logout-Scr-Time");
    m_AuthChallengeMessage = textOf(pairs, "X-Velgano-Reply-Message");
    m_AuthChallengeSessionState = textOf(pairs, "X-Velgano-State");
    m_FlagAuthChallengeShowMaskAnswer = flagOf(pairs, "X-Velgano-Prompt");
    m_AgentVersion = textOf(pairs, "X-Velgano-Client-Version");
    m_AgentDownloadUrl = textOf(pairs, "X-Velgano-Client-DownloadURL");
    m_NetworkPolicyLink = textOf(pairs, "X-Velgano-DM-Policy");
    m_FlagLogoffWhenExit = flagOf(pairs, "X-Velgano-DmLogoff-Exit");
    m_FlagScanClientRequired = flagOf(pairs, "X-Velgano-DM-Scan-Req");
    m_RemainSessionTime = integerOf(pairs, "X-Velgano-DM-Session-Time");
    // This field must be set before decrypt below, which reads it.
    m_EncodedDecryptKey = textOf(pairs, "X-Velgano-Ref");
    // Cleared here because decrypt returns early without touching the key when the list is absent;
    // otherwise a key from an earlier reply would survive.
    m_DecryptKey.reset();
    m_SoftwareCheckList = decrypt(textOf(pairs, "X-Velgano-DM-Software-List"));

    KEP_DEBUG("<parseContentString> HTTP Response=%s", description().c_str());
    return true;
}

// Gives none when the text is missing or empty, when the reply key is missing, not Base64, or
// empty, when the list is not Base64, or when the decrypted list is not valid UTF-8.
std::optional<std::string> KepHttpResponse::decrypt(const std::optional<std::string>& text) {
    if (!text || text->empty()) return std::nullopt;

    // The reply key is derived again on every call: decoded from Base64, then decrypted in place
    // with a copy of the current list key.
    m_DecryptKey.reset();
    if (m_EncodedDecryptKey) {
        if (auto derived = Base64::decodingFromString(*m_EncodedDecryptKey)) {
            const auto listKey = currentSoftwareListKey();
            decryptData(derived->data(), derived->size(), listKey.data(), listKey.size());
            m_DecryptKey = std::move(*derived);
        }
    }
    // An empty key would leave the list as it came; such a list is not usable.
    if (!m_DecryptKey || m_DecryptKey->empty()) return std::nullopt;

    auto list = Base64::decodingFromString(*text);
    if (!list) return std::nullopt;
    decryptData(list->data(), list->size(), m_DecryptKey->data(), m_DecryptKey->size());
    // All bytes are copied, including any zero bytes, which is why the log shows both the string
    // length and the C-string length.
    std::string decoded(list->begin(), list->end());
    if (!IsValidUtf8(decoded)) return std::nullopt;
    KEP_DEBUG("(HTTP Response) - <decrypt> Decoded Text=%s, Length=%d [char* len=%d]", decoded.c_str(),
              static_cast<int>(decoded.size()), static_cast<int>(std::strlen(decoded.c_str())));
    return decoded;
}

// Runs doRC4 over the buffer in place with the given key.
uint8_t* KepHttpResponse::decryptData(uint8_t* data, size_t length, const uint8_t* key, size_t keyLength) {
    return doRC4(data, length, key, keyLength);
}

// The decrypted reply key is logged only by its length, never by its bytes.
std::string KepHttpResponse::description() const {
    std::string text = "{ code=" + std::to_string(m_AuthResponseCode);
    const auto add = [&text](const char* name, const std::string& value) { text += std::string(", ") + name + "=" + value; };
    add("message", show(m_Message));
    add("gard", show(m_GardName));
    add("logoffUrl", show(m_LogOffUrl));
    add("statusUrl", show(m_StatusUrl));
    add("reportUrl", show(m_ReportUrl));
    add("redirectUrl", show(m_RedirectUrl));
    add("apList", show(m_ValidAPList));
    add("userKey", show(m_UserKey));
    add("dhcpMac", show(m_DHCPRefreshMacAddress));
    add("dhcpReleaseDelay", std::to_string(m_DHCPRefreshReleaseDelayTime));
    add("dhcpRenewDelay", std::to_string(m_DHCPRefreshRenewDelayTime));
    add("vlanDelay", std::to_string(m_VlanChangeDelayTime));
    add("logoutDhcpReleaseDelay", std::to_string(m_LogoutDHCPRefreshReleaseDelayTime));
    add("logoutDhcpRenewDelay", std::to_string(m_LogoutDHCPRefreshRenewDelayTime));
    add("logoutVlanDelay", std::to_string(m_LogoutVlanChangeDelayTime));
    add("oobHeartBeat", std::to_string(m_LogoutOOBHeartBeatTimer));
    add("autoCloseLogin", m_FlagAutoCloseLoginScreen ? "YES" : "NO");
    add("autoCloseLoginTime", std::to_string(m_AutoCloseLoginScreenDelayTime));
    add("autoCloseLogout", m_FlagAutoCloseLogoutScreen ? "YES" : "NO");
    add("autoCloseLogoutTime", std::to_string(m_AutoCloseLogoutScreenDelayTime));
    add("challengeMessage", show(m_AuthChallengeMessage));
    add("challengeState", show(m_AuthChallengeSessionState));
    add("maskAnswer", m_FlagAuthChallengeShowMaskAnswer ? "YES" : "NO");
    add("agentVersion", show(m_AgentVersion));
    add("agentDownloadUrl", show(m_AgentDownloadUrl));
    add("networkPolicy", show(m_NetworkPolicyLink));
    add("logoffWhenExit", m_FlagLogoffWhenExit ? "YES" : "NO");
    add("scanClientRequired", m_FlagScanClientRequired ? "YES" : "NO");
    add("sessionTime", std::to_string(m_RemainSessionTime));
    add("decryptKeyLength", m_DecryptKey ? std::to_string(m_DecryptKey->size()) : "(null)");
    add("softwareList", show(m_SoftwareCheckList));
    return text + " }";
}

// Accepts only exactly 16 characters, each in 0x20..0x7E. Any other key leaves the current one
// unchanged and returns false. A new key affects later decrypt calls on every response in the
// process.
bool KepHttpResponse::setSoftwareListKey(std::string_view key) {
    if (key.size() != kSoftwareListKeyLength) return false;
    for (char c : key)
        if (c < 0x20 || c > 0x7E) return false;
    std::lock_guard lock(softwareListKeyMutex);
    std::memcpy(softwareListKeyBytes.data(), key.data(), kSoftwareListKeyLength);
    return true;
}

// The result is ignored; this writes the default text back into the shared key.
void KepHttpResponse::resetSoftwareListKey() {
    setSoftwareListKey(kDefaultSoftwareListKey);
}
