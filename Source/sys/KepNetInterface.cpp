/*
 * Implements the log description of a KepNetInterface, the conversions between address text and
 * bytes, and the checks that discovery applies to interface records. The converters split the text
 * with splitAt and read each piece with HexToInt or decimalValue. The results go into the caller's
 * fixed-size array from the front, and pieces beyond the array's size are ignored.
 * IsValidNetworkInterface combines IsInterfaceType with the active, address and gateway
 * requirements.
 */
#include "sys/KepNetInterface.h"

#include "store/KepLog.h"
#include "sys/TextUtils.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <vector>

namespace {

// Empty pieces are kept: "a::b" gives "a", "", "b", and "" gives a single empty piece. There is
// always one more piece than there are separators.
std::vector<std::string_view> splitAt(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    size_t start = 0;
    while (true) {
        const size_t end = text.find(separator, start);
        if (end == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

// Leading blanks, an optional sign, then digits up to the first other character; text
// without digits reads as 0 and values beyond the int range saturate.
int decimalValue(std::string_view text) {
    size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    long long value = 0;
    for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at) {
        // Capping at INT_MAX + 1 stops long runs of digits from overflowing. It still lets
        // "-2147483648" reach INT_MIN after negation, while the positive value clamps to INT_MAX.
        value = std::min<long long>(value * 10 + (text[at] - '0'), static_cast<long long>(INT_MAX) + 1);
    }
    if (negative) value = -value;
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

std::string orNull(const std::optional<std::string>& text) { return text ? *text : "(null)"; }

} // namespace

std::string KepNetInterface::description() const {
    const std::string indent = "\n" + std::string(19, '\t');
    return "Network Interface:\n" +
           ("Active NIC: " + std::string(m_FlagActive ? "YES" : "NO") + ", Service ID: " + m_InterfaceServiceID + ", ") +
           (indent + "Device Name: " + m_InterfaceDeviceName + ", Device Type: " + m_InterfaceDeviceType +
            ", Hardware: " + m_InterfaceHardware + ", ") +
           (indent + "Mac Address: " + orNull(m_InterfaceMacAddress) + ", IP Address: " + m_InterfaceIP + ", ") +
           (indent + "Net Mask: " + m_InterfaceNetMask + ", Gateway IP: " + m_InterfaceGatewayIP + " ");
}

void MacAddrToByteArray(const std::optional<std::string>& macAddress, std::array<uint8_t, 6>& bytes) {
    if (!macAddress || macAddress->empty()) {
        KEP_DEBUG("<MacAddrToByteArray> !!! Can not convert a MAC address to byte array because the MAC address is empty !!!");
        // Only the first byte is changed; the other five keep whatever the caller had in them.
        bytes[0] = 0;
        return;
    }
    const auto pieces = splitAt(*macAddress, ':');
    // Whatever HexToInt returns is cut down to its low 8 bits by the uint8_t cast.
    for (size_t i = 0; i < pieces.size() && i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(HexToInt(pieces[i]));
}

void IPv4ToByteArray(const std::optional<std::string>& ipAddress, std::array<uint8_t, 4>& bytes) {
    if (!ipAddress || ipAddress->empty()) {
        KEP_DEBUG("<IPv4ToByteArray> !!! Can not convert a IP address to byte array because the IP address is empty !!!");
        bytes[0] = 0;
        return;
    }
    const auto pieces = splitAt(*ipAddress, '.');
    for (size_t i = 0; i < pieces.size() && i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(static_cast<unsigned>(decimalValue(pieces[i])));
}

std::string ByteArrayToMacAddr(const uint8_t* bytes, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        if (i > 0) text += ':';
        text += CharToHex(bytes[i]);
    }
    return text;
}

bool validateIPAddress(const std::optional<std::string>& text) {
    // "1.2.3" fails and "a.b.c.d" passes; a missing text is never valid.
    return text && std::count(text->begin(), text->end(), '.') == 3;
}

bool IsInterfaceType(std::string_view type, std::string_view wanted) {
    // The four-iterator std::equal also requires equal lengths, so "Eth" does not match
    // "Ethernet".
    return std::equal(type.begin(), type.end(), wanted.begin(), wanted.end(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

bool IsValidNetworkInterface(const KepNetInterface* record, bool requireActive, bool requireGateway) {
    if (record == nullptr) return false;
    if (requireActive && !record->m_FlagActive) return false;
    // An interface of any other type is rejected, whatever its flags and addresses.
    if (!IsInterfaceType(record->m_InterfaceDeviceType, KEP_INTERFACE_TYPE_ETHERNET) &&
        !IsInterfaceType(record->m_InterfaceDeviceType, KEP_INTERFACE_TYPE_PPP))
        return false;
    if (record->m_InterfaceIP.empty()) return false;
    if (requireGateway && record->m_InterfaceGatewayIP.empty()) return false;
    return true;
}
