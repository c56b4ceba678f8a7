#pragma once
// One network interface as discovery, packets, login fields and VLAN detection see it,
// with the address conversions that packets need. On Linux a "service" is an interface:
// the service ID is the interface name.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Interface types that matter to the agent; any other type is stored as the kernel names it.
inline constexpr std::string_view KEP_INTERFACE_TYPE_ETHERNET = "Ethernet"; // ARPHRD_ETHER, wired and wireless
inline constexpr std::string_view KEP_INTERFACE_TYPE_PPP = "PPP";           // ARPHRD_PPP

struct KepNetInterface {
    std::string m_InterfaceServiceID;
    std::string m_InterfaceDeviceName;
    std::string m_InterfaceDeviceType;
    std::string m_InterfaceHardware;
    std::optional<std::string> m_InterfaceMacAddress; // "AA:BB:CC:DD:EE:FF"; none when unknown
    std::string m_InterfaceIP;
    std::string m_InterfaceNetMask;
    std::string m_InterfaceGatewayIP;
    bool m_FlagActive = false;

    // The record for log lines: "Network Interface:\n" and four groups of fields, the
    // later three on continuation lines indented by 19 tabs.
    std::string description() const;

    bool operator==(const KepNetInterface&) const = default;
};

// Splits at ":" and reads each of up to six pieces as hexadecimal (either case) into the
// next byte; bytes without a piece are left as they were. A missing or empty text is
// logged and only sets the first byte to 0.
void MacAddrToByteArray(const std::optional<std::string>& macAddress, std::array<uint8_t, 6>& bytes);

// Splits at "." and reads each of up to four pieces as a decimal integer (atoi-like)
// into the next byte; bytes without a piece are left as they were. A missing or empty
// text is logged and only sets the first byte to 0.
void IPv4ToByteArray(const std::optional<std::string>& ipAddress, std::array<uint8_t, 4>& bytes);

// "00:1A:2B": two uppercase hexadecimal digits per byte, ":" between them.
std::string ByteArrayToMacAddr(const uint8_t* bytes, size_t count);

// True exactly when the text holds three "." characters; nothing else is checked.
bool validateIPAddress(const std::optional<std::string>& text);

// Usable for discovery: an Ethernet or PPP interface with an IPv4 address, and, when
// asked for, active and with a gateway.
bool IsValidNetworkInterface(const KepNetInterface* record, bool requireActive, bool requireGateway);

// Case-insensitive comparison of an interface type with one of the constants above.
bool IsInterfaceType(std::string_view type, std::string_view wanted);
