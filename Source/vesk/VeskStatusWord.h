/*
 * Decodes a 32-bit login-status word into a four-bit state, an eight-bit device state and single
 * flag bits, and lets a connection class expose those readings without repeating them.
 * VeskStatusWord only reads the bits it holds. VeskStatusAccessors casts itself to the derived
 * connection and asks it for a fresh word on every call, so each answer follows the connection's
 * current word. Bits 21, 22, 25 and 29 to 31 are read by no accessor.
 */
#pragma once
// The 32-bit status word of a login-status answer, read the same way whether the answer
// came over UDP or inside the HTTPS "/auth/vesk" reply.
#include <cstdint>

class VeskStatusWord {
public:
    constexpr explicit VeskStatusWord(uint32_t bits) : bits_(bits) {}

    constexpr uint32_t bits() const { return bits_; }
    // Worked example: for 0x00030102 the state is 2 (the low four bits) and the device state is 1
    // (bits 8 to 15), and bits 16 and 17 make isL3 and isFailOpen true.
    constexpr int getVeskState() const { return static_cast<int>(bits_ & 0x0F); }
    constexpr int getDeviceState() const { return static_cast<int>(bits_ >> 8 & 0xFF); }
    constexpr bool isInVpnSsoTable() const { return bit(4); }
    constexpr bool isCertified() const { return bit(5); }
    constexpr bool isWinAdSso() const { return bit(6); }
    constexpr bool isMacOsMismatch() const { return bit(7); }
    constexpr bool isL3() const { return bit(16); }
    constexpr bool isFailOpen() const { return bit(17); }
    constexpr bool isFailClose() const { return bit(18); }
    constexpr bool isVPNSsoRequired() const { return bit(19); }
    constexpr bool isRimoV2SsoRequired() const { return bit(20); }
    constexpr bool isLoginStatusSyncRetry() const { return bit(23); }
    constexpr bool isRekey() const { return bit(24); }
    constexpr bool isDynamicURLSupported() const { return bit(26); }
    constexpr bool isRediscovery() const { return bit(27); }
    constexpr bool isFastOpswatSupported() const { return bit(28); }

private:
    constexpr bool bit(int index) const { return (bits_ >> index & 1U) != 0; }
    uint32_t bits_;
};

// The status-word accessors of a connection, written once for both transports: the
// connection derives from VeskStatusAccessors<itself> and provides statusWord().
template <class Connection>
class VeskStatusAccessors {
public:
    int getVeskState() const { return word().getVeskState(); }
    int getDeviceState() const { return word().getDeviceState(); }
    bool isInVpnSsoTable() const { return word().isInVpnSsoTable(); }
    bool isCertified() const { return word().isCertified(); }
    bool isWinAdSso() const { return word().isWinAdSso(); }
    bool isMacOsMismatch() const { return word().isMacOsMismatch(); }
    bool isL3() const { return word().isL3(); }
    bool isFailOpen() const { return word().isFailOpen(); }
    bool isFailClose() const { return word().isFailClose(); }
    bool isVPNSsoRequired() const { return word().isVPNSsoRequired(); }
    bool isRimoV2SsoRequired() const { return word().isRimoV2SsoRequired(); }
    bool isLoginStatusSyncRetry() const { return word().isLoginStatusSyncRetry(); }
    bool isRekey() const { return word().isRekey(); }
    // Reads the same bit 24 as isRekey, under a second name.
    bool isLoginStatusSyncRekey() const { return word().isRekey(); }
    bool isDynamicURLSupported() const { return word().isDynamicURLSupported(); }
    bool isRediscovery() const { return word().isRediscovery(); }
    bool isFastOpswatSupported() const { return word().isFastOpswatSupported(); }

private:
    // Connection must derive from this template and provide a statusWord() callable on a const
    // object, because the static_cast is valid only for that derivation.
    VeskStatusWord word() const { return static_cast<const Connection&>(*this).statusWord(); }
};
