#pragma once
// The operating-system strings the agent sends to the server. Their patterns are part of
// the protocol and stay as the server knows them ("MAC_OS_64_%d_%d", "2.%d.%d", ...), even
// though the numbers come from Linux (see OsFacts.h). Every function computes afresh and
// logs its Debug lines; the overloads without OsFacts read the live system.
#include "sys/OsFacts.h"

#include <optional>
#include <string>

// "MAC_OS_64_<major>_<minor>" on a 64-bit non-PowerPC kernel, "MAC_OS_64_<major>_<minor>_PPC"
// on a 64-bit PowerPC one, "MAC_OS_<major>_<minor>" otherwise.
std::string GetMacOSVersionString(const OsFacts& facts);
std::string GetMacOSVersionString();

// "2.<major>.<minor>".
std::string GetMacOSVersion(const OsFacts& facts);
std::string GetMacOSVersion();

// The patch number in decimal.
std::string GetMacOSBuildNumber(const OsFacts& facts);
std::string GetMacOSBuildNumber();

// "30" (X86_64), "0" (I386), "31"/"3" (64/32-bit PPC); none when the kernel text has no marker.
std::optional<std::string> GetMacOSArchitecture(const OsFacts& facts);
std::optional<std::string> GetMacOSArchitecture();

// "<major>_<minor>_<patch>" for the User-Agent.
std::string GetMacOSUserAgentVersion(const OsFacts& facts);
std::string GetMacOSUserAgentVersion();

// The kernel text contains "X86_64", "PPC64" or "PPC_64".
bool is64bitOS(const OsFacts& facts);
bool is64bitOS();

// The kernel text contains "PPC".
bool isPPCOS(const OsFacts& facts);
bool isPPCOS();

// Major exactly 10 and minor above 9.
bool IsAboveMac109(const OsFacts& facts);
bool IsAboveMac109();
