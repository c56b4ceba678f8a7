#pragma once
// Payload ciphers of Vesk packets: RC4 under a per-packet key (IV + shared key) and
// three-key 3DES in CBC mode under the key the server hands out over HTTPS.
//
// Both keys live in process-wide slots. Any thread may read them while the agent core
// replaces them: readers take a counted snapshot, so a packet is always enciphered and
// tagged with one consistent key and index.
#include "vesk/WireBytes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

// ---- RC4 with the shared key ----

inline constexpr size_t VESK_SHARED_KEY_LENGTH = 16;
using VeskSharedKey = std::array<uint8_t, VESK_SHARED_KEY_LENGTH>;

// Name of the setting that replaces the built-in shared key; its value is 32
// hexadecimal digits. The server must hold the same 16 bytes.
inline constexpr std::string_view VESK_SHARED_KEY_SETTING = "VeskSharedKey";
// The built-in shared key: the ASCII bytes of "KepVeskSharedKey".
inline constexpr std::string_view VESK_DEFAULT_SHARED_KEY_HEX = "4B65705665736B5368617265644B6579";

// 32 hexadecimal digits (either case) → the 16 key bytes; none for anything else.
std::optional<VeskSharedKey> ParseVeskSharedKey(std::string_view hexText);
VeskSharedKey DefaultVeskSharedKey();

void setVeskSharedKey(const VeskSharedKey& key);
// Applies the setting's value: none keeps the built-in key; a value that is not 32
// hexadecimal digits is refused with one log line (the value itself is never logged)
// and the built-in key is used. Returns whether the value was taken.
bool setVeskSharedKeyFromSetting(const std::optional<std::string_view>& value);
VeskSharedKey getVeskSharedKey();

// RC4 in place under the key made of the IV bytes followed by the shared key.
uint8_t* doRC4IV(uint8_t* data, size_t length, const uint8_t* iv, size_t ivLength);
// The same under an explicit shared key (the simulator and tests).
uint8_t* doRC4IV(uint8_t* data, size_t length, const uint8_t* iv, size_t ivLength, const VeskSharedKey& sharedKey);

// ---- 3DES key slot ----

inline constexpr size_t TRIPLE_DES_KEY_LENGTH = 24;

// One key with the index the server sent along; the bytes are wiped when the last
// holder lets go.
struct TripleDesKey {
    std::array<uint8_t, TRIPLE_DES_KEY_LENGTH> bytes{};
    uint32_t index = 0;
    ~TripleDesKey();
};
using TripleDesKeyRef = std::shared_ptr<const TripleDesKey>;

// Replaces the slot. No key data (null): the slot empties and keeps `keyIndex`. Key data
// that is not exactly 24 bytes, or that the cipher refuses: the slot empties with index 0
// and false comes back.
bool set3DESKey(const uint8_t* keyData, size_t keyLength, uint32_t keyIndex);
// A snapshot of the held key, or null.
TripleDesKeyRef get3DESKey();
uint32_t get3DESKeyIndex();

// The 8-byte cipher IV from a packet IV: a longer IV is cut to 8 bytes, a shorter one is
// repeated from its start (5 bytes a b c d e → a b c d e a b c). Null for an empty IV.
std::optional<std::array<uint8_t, 8>> Make3DESIV(const uint8_t* iv, size_t ivLength);

// Pads with 1–8 bytes of 0x10 to the next multiple of 8 above `length`, then enciphers
// with PKCS#5 padding on top: length + pad + 8 bytes. None when no key is set, the input
// is empty, the padded length would reach VESK_MAX_PACKET_LENGTH, or the cipher fails.
std::optional<ByteBuffer> encrypt3DES(const uint8_t* data, size_t length, const uint8_t* iv, size_t ivLength);
std::optional<ByteBuffer> encrypt3DES(const TripleDesKey& key, const uint8_t* data, size_t length, const uint8_t* iv,
                                      size_t ivLength);

// Deciphers in place: the plaintext (PKCS#5 padding removed, the sender's 0x10 padding
// kept) is written over the start of the buffer; the bytes after it keep their content.
// Returns the plaintext length; 0 with the buffer untouched when no key is set, the
// input is empty or not whole blocks, or the padding is bad.
size_t decrypt3DES(uint8_t* data, size_t length, const uint8_t* iv, size_t ivLength);
size_t decrypt3DES(const TripleDesKey& key, uint8_t* data, size_t length, const uint8_t* iv, size_t ivLength);
