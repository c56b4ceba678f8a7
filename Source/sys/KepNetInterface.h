#pragma once
// One network interface as discovery, packets, login fields and VLAN detection see it.
// A "service" on Linux is an interface.
#include <optional>
#include <string>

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
};
