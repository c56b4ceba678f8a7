#pragma once
// One authentication provider offered by the server in its provider-list answer.
#include <cstdint>
#include <string>

class KepAuthProvider {
public:
    // Type 1 marks the server's default provider.
    static constexpr uint8_t DEFAULT_PROVIDER_TYPE = 1;

    void setProviderType(uint8_t type) { m_ProviderType = type; }
    uint8_t providerType() const { return m_ProviderType; }
    void setProviderName(std::string name) { m_ProviderName = std::move(name); }
    const std::string& providerName() const { return m_ProviderName; }
    bool isDefault() const { return m_ProviderType == DEFAULT_PROVIDER_TYPE; }

    // "Authentication Provider=> Name: <name>, is Default: YES|NO"
    std::string description() const;

    bool operator==(const KepAuthProvider&) const = default;

private:
    uint8_t m_ProviderType = 0;
    std::string m_ProviderName;
};
