/*
 * Hashes the agent's settings file with SHA-256 and Base64-encodes the digest, reading it whole as
 * raw bytes.
 */
#include "AgentConfigFingerprint.h"

#include "sys/Base64.h"
#include "sys/Paths.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <fstream>
#include <iterator>

std::string AgentConfigFingerprint(const std::string& settingXmlPath) {
    std::string content;
    if (std::ifstream in(settingXmlPath, std::ios::binary); in)
        content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    uint8_t digest[SHA256_DIGEST_LENGTH];
    unsigned int digestLength = 0;
    // A digest or encoding failure yields an empty string rather than a partial value.
    if (EVP_Digest(content.data(), content.size(), digest, &digestLength, EVP_sha256(), nullptr) != 1) return {};
    return Base64::encodingFromData(digest, digestLength).value_or(std::string());
}

std::string DefaultAgentConfigPath() { return JoinPath(Paths::fromProcess().userAgentDir(), "setting.xml"); }
