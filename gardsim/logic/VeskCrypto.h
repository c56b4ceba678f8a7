#pragma once
// The two packet ciphers of Vesk as the server side applies them: RC4 under the packet
// IV followed by the shared key, and three-key 3DES in CBC mode with the 5-byte packet
// IV stretched to 8 bytes.
#include "logic/Bytes.h"

#include <optional>

namespace gardsim {

constexpr size_t kVeskIvLength = 5;
constexpr size_t kTripleDesKeyLength = 24;
constexpr size_t kVeskMaxPacketLength = 2040;

// RC4 in place under IV + shared key; its own inverse.
void ApplyVeskRc4(uint8_t* data, size_t length, const Bytes& iv, const Bytes& sharedKey);

// The 8-byte CBC IV: the 5 packet IV bytes followed by their first 3 again.
Bytes ExpandTripleDesIv(const Bytes& packetIv);

// The sender's side: pads the payload with 1-8 bytes of 0x10 to the next multiple of 8,
// then enciphers with PKCS#5 padding (a further block). None when the key is not 24
// bytes, the payload is empty, the padded payload would reach 2040 bytes, or the
// cipher fails.
std::optional<Bytes> EncryptVeskTripleDes(const Bytes& payload, const Bytes& key, const Bytes& packetIv);

// Deciphers and removes the PKCS#5 padding; the sender's 0x10 padding stays. None for
// a ciphertext that is empty or not a multiple of 8, bad padding or a bad key.
std::optional<Bytes> DecryptVeskTripleDes(const Bytes& ciphertext, const Bytes& key, const Bytes& packetIv);

}  // namespace gardsim
