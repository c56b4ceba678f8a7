#pragma once
// The fingerprint of the agent configuration the agent holds, sent with the dynamic-URL
// request so that the server can tell whether a newer configuration is due.
#include <string>

// Base64 of the SHA-256 digest of the file's raw bytes; a missing or unreadable file
// counts as empty input.
std::string AgentConfigFingerprint(const std::string& settingXmlPath);

// "setting.xml" in the user's agent folder.
std::string DefaultAgentConfigPath();
