/*
 * Implements the Vesk packet ciphers. RC4 runs through doRC4 with the key built as IV then shared
 * key; 3DES-CBC runs through OpenSSL's EVP interface. Encryption and decryption share
 * RunTripleDes, which differs only in its direction flag. The sender's 0x10 padding is added here
 * when enciphering but is left in place when deciphering.
 */
#include "logic/VeskCrypto.h"

#include "sys/Rc4.h"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>

namespace gardsim {

void ApplyVeskRc4(uint8_t* data, size_t length, const Bytes& iv, const Bytes& sharedKey) {
    Bytes key = iv;
    key.insert(key.end(), sharedKey.begin(), sharedKey.end());
    // With both IV and shared key empty there is no key, and the data is left as it is.
    if (key.empty()) return;
    doRC4(data, length, key.data(), key.size());
}

Bytes ExpandTripleDesIv(const Bytes& packetIv) {
    // Takes at most 5 bytes, then repeats the IV from its start until 8 bytes. A 2-byte IV grows
    // only to 4 this way, and the rest is zero-filled.
    Bytes iv(packetIv.begin(), packetIv.begin() + std::min<size_t>(packetIv.size(), 5));
    for (size_t i = 0; iv.size() < 8 && i < packetIv.size(); ++i) iv.push_back(packetIv[i]);
    iv.resize(8, 0);
    return iv;
}

namespace {
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

std::optional<Bytes> RunTripleDes(const Bytes& input, const Bytes& key, const Bytes& packetIv, bool encrypt) {
    // Both directions refuse a key other than 24 bytes and an empty input here.
    if (key.size() != kTripleDesKeyLength || input.empty()) return std::nullopt;
    CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!context) return std::nullopt;
    const Bytes iv = ExpandTripleDesIv(packetIv);
    if (EVP_CipherInit_ex(context.get(), EVP_des_ede3_cbc(), nullptr, key.data(), iv.data(), encrypt ? 1 : 0) != 1)
        return std::nullopt;
    // CBC with PKCS#5 padding adds at most one 8-byte block, so 16 spare bytes suffice.
    Bytes output(input.size() + 16);
    int written = 0;
    if (EVP_CipherUpdate(context.get(), output.data(), &written, input.data(), static_cast<int>(input.size())) != 1)
        return std::nullopt;
    int finalWritten = 0;
    if (EVP_CipherFinal_ex(context.get(), output.data() + written, &finalWritten) != 1) return std::nullopt;
    output.resize(static_cast<size_t>(written + finalWritten));
    return output;
}
}  // namespace

std::optional<Bytes> EncryptVeskTripleDes(const Bytes& payload, const Bytes& key, const Bytes& packetIv) {
    if (payload.empty()) return std::nullopt;
    Bytes padded = payload;
    // A payload that is already a multiple of 8 still gets a full block of padding: 16 bytes
    // become 24.
    const size_t padding = 8 - payload.size() % 8;
    padded.insert(padded.end(), padding, 0x10);
    if (padded.size() >= kVeskMaxPacketLength) return std::nullopt;
    return RunTripleDes(padded, key, packetIv, true);
}

std::optional<Bytes> DecryptVeskTripleDes(const Bytes& ciphertext, const Bytes& key, const Bytes& packetIv) {
    // Empty ciphertext passes this check and is refused by RunTripleDes.
    if (ciphertext.size() % 8 != 0) return std::nullopt;
    return RunTripleDes(ciphertext, key, packetIv, false);
}

}  // namespace gardsim
