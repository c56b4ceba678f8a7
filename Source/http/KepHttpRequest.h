#pragma once
// The fields that can make up one server request, and the form text built from them.
// A field that is set is sent, even when empty; a field that is none is left out.
#include "sys/KepNetInterface.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

// One installed security product as the server wants it: keys "avpid", "avpname",
// "avpversion", "avpfeatures".
using KepProductEntry = std::map<std::string, std::string>;

class KepHttpRequest {
public:
    KepHttpRequest() = default;
    KepHttpRequest(std::optional<std::string> userName, std::optional<std::string> password,
                   std::optional<std::string> provider, std::optional<std::string> osVersion,
                   std::optional<std::string> osVersionNumber, std::optional<std::string> osArchitecture,
                   std::optional<std::string> dmKey);

    int m_RequestType = 0;
    std::optional<std::string> m_UserName;         // "username"
    std::optional<std::string> m_Password;         // "password"
    std::optional<std::string> m_AuthProvider;     // "provider"
    std::optional<std::string> m_OSVersion;        // "os": the OS description
    std::optional<std::string> m_OSVersionNumber;  // "osversion"
    std::optional<std::string> m_OSArchitecture;   // "architecture"
    std::optional<std::string> m_Operation;        // never sent
    std::optional<std::string> m_MacAddrList;      // "mac_list": MACs joined by ","
    std::optional<std::string> m_IPAddrList;       // "ip_list": IPv4 addresses joined by ","
    std::optional<std::string> m_CM;               // "cm": the operation code
    int m_Ops = 0;                                 // "ops", with the product list when above 0
    std::optional<std::string> m_DMKey;            // kept with the request, never sent
    std::optional<std::string> m_UserKey;          // "user_key", sent as it is
    std::optional<std::string> m_SessionState;     // "state"
    std::optional<std::string> m_PSessionID;       // "session_id"
    std::optional<std::string> m_DMReport;         // "dm_report"
    std::optional<std::string> m_MacAUPSupport;    // the name of a flag parameter sent as "<name>=true"
    std::vector<KepProductEntry> m_AvAsFwList;

    // Restarts both address lists from the active interfaces (a gateway is not required), in order.
    void addIpMacPairFromNicArray(const std::vector<KepNetInterface>& interfaces);

    // The form text: parameters in their fixed order, without a leading "&".
    std::string buildHttpQueryString() const;

    // For the log: the password shows as "*".
    std::string description() const;
};
