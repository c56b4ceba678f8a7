/*
 * Holds the two process-wide cipher keys and runs the payload ciphers. The RC4 shared key sits in
 * a mutex-guarded slot that starts as the built-in key; doRC4IV copies it out under the lock and
 * puts the packet IV before it to form the RC4 key. The 3DES slot holds a shared_ptr to an
 * immutable key plus an index: set3DESKey swaps a new pointer in under the lock, and readers take
 * a counted snapshot that keeps the key alive while they use it. encrypt3DES and decrypt3DES
 * stretch the packet IV to 8 bytes and call runTripleDes on OpenSSL's EVP interface.
 */
#include "PacketCiphers.h"

#include "store/KepLog.h"
#include "sys/Rc4.h"
#include "vesk/VeskConstants.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <mutex>

namespace {

// ---- shared key slot ----

struct SharedKeySlot {
    std::mutex lock;
    VeskSharedKey key = DefaultVeskSharedKey();
    ~SharedKeySlot() { OPENSSL_cleanse(key.data(), key.size()); }
};

SharedKeySlot& sharedKeySlot() {
    // A function-local static, built on first use; its destructor wipes the key at program exit.
    static SharedKeySlot slot;
    return slot;
}

// Maps one hex digit of either case to 0–15 and anything else to -1, which ParseVeskSharedKey
// treats as refusal.
int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// ---- 3DES key slot ----

struct TripleDesSlot {
    std::mutex lock;
    // Null until a key is accepted; the index is kept apart from the key, so a call without key
    // data can still record one.
    TripleDesKeyRef key;
    uint32_t index = 0;
};

TripleDesSlot& tripleDesSlot() {
    static TripleDesSlot slot;
    return slot;
}

struct CipherContextDeleter {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

// Runs DES-EDE3-CBC with the cipher's own PKCS#5 padding over `length` bytes.
std::optional<ByteBuffer> runTripleDes(const TripleDesKey& key, const std::array<uint8_t, 8>& iv, bool encrypt,
                                       const uint8_t* data, size_t length) {
    // Keeps length + 16 within int, the type EVP_CipherUpdate takes, before the cast below.
    if (length > static_cast<size_t>(INT32_MAX) - 16) return std::nullopt;
    CipherContext context(EVP_CIPHER_CTX_new());
    if (!context) return std::nullopt;
    if (EVP_CipherInit_ex(context.get(), EVP_des_ede3_cbc(), nullptr, key.bytes.data(), iv.data(), encrypt ? 1 : 0) !=
        1)
        return std::nullopt;
    // Padding can make CBC output up to one block longer than its input; 16 spare bytes leave room
    // for that.
    ByteBuffer out(length + 16);
    int written = 0;
    if (EVP_CipherUpdate(context.get(), out.data(), &written, data, static_cast<int>(length)) != 1) return std::nullopt;
    int finalWritten = 0;
    if (EVP_CipherFinal_ex(context.get(), out.data() + written, &finalWritten) != 1) {
        // When deciphering meets bad padding, the update step has already written plaintext into
        // out, so it is wiped first.
        OPENSSL_cleanse(out.data(), out.size());
        return std::nullopt;
    }
    // Trimmed to what was written: enciphering 16 bytes gives 16 + 8 = 24.
    out.resize(static_cast<size_t>(written + finalWritten));
    return out;
}

// The cipher accepts the key: what importing it into the platform service amounts to here.
bool cipherAcceptsKey(const TripleDesKey& key) {
    CipherContext context(EVP_CIPHER_CTX_new());
    // No IV is needed here; whether initialization succeeds under this key is the whole test.
    return context && EVP_EncryptInit_ex(context.get(), EVP_des_ede3_cbc(), nullptr, key.bytes.data(), nullptr) == 1;
}

} // namespace

// ---- RC4 with the shared key ----

std::optional<VeskSharedKey> ParseVeskSharedKey(std::string_view hexText) {
    // Two digits per key byte, so 32 characters for 16 bytes; a right length holding one non-hex
    // digit also gives none.
    if (hexText.size() != VESK_SHARED_KEY_LENGTH * 2) return std::nullopt;
    VeskSharedKey key{};
    for (size_t i = 0; i < key.size(); ++i) {
        const int high = hexDigitValue(hexText[2 * i]);
        const int low = hexDigitValue(hexText[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        // For "4B", high is 4 and low is 11, so the byte is 4 << 4 | 11 = 0x4B.
        key[i] = static_cast<uint8_t>(high << 4 | low);
    }
    return key;
}

// The dereference relies on VESK_DEFAULT_SHARED_KEY_HEX being 32 valid digits.
VeskSharedKey DefaultVeskSharedKey() { return *ParseVeskSharedKey(VESK_DEFAULT_SHARED_KEY_HEX); }

void setVeskSharedKey(const VeskSharedKey& key) {
    SharedKeySlot& slot = sharedKeySlot();
    std::lock_guard guard(slot.lock);
    slot.key = key;
}

bool setVeskSharedKeyFromSetting(const std::optional<std::string_view>& value) {
    // An absent setting restores the built-in key rather than keeping an earlier one, and still
    // reports false.
    if (!value) {
        setVeskSharedKey(DefaultVeskSharedKey());
        return false;
    }
    const auto parsed = ParseVeskSharedKey(*value);
    if (!parsed) {
        KEP_ERROR("    (VESK) => <setVeskSharedKey> !!! The %s setting is not 32 hexadecimal digits (%zu characters); "
                  "the built-in key is used !!!",
                  VESK_SHARED_KEY_SETTING.data(), value->size());
        setVeskSharedKey(DefaultVeskSharedKey());
        return false;
    }
    setVeskSharedKey(*parsed);
    return true;
}

VeskSharedKey getVeskSharedKey() {
    SharedKeySlot& slot = sharedKeySlot();
    std::lock_guard guard(slot.lock);
    // Returned by value, so the caller holds its own copy once the lock is released.
    return slot.key;
}

uint8_t* doRC4IV(uint8_t* data, size_t length, const uint8_t* iv, size_t ivLength, const VeskSharedKey& sharedKey) {
    // The RC4 key is the IV bytes, then the 16 shared bytes: an n-byte IV gives an n + 16 byte
    // key.
    ByteBuffer key;
    key.reserve(ivLength + sharedKey.size());
    AppendBytes(key, iv, ivLength);
    AppendBytes(key, sharedKey.data(), sharedKey.size());
    doRC4(data, length, key.data(), key.size());
    OPENSSL_cleanse(key.data(), key.size());
    return data;
}

uint8_t* doRC4IV(uint8_t* data, size_t length, const uint8_t* iv, size_t ivLength) {
    // Copying the key out under the lock lets RC4 run without holding it; the copy is wiped
    // afterwards.
    VeskSharedKey sharedKey = getVeskSharedKey();
    doRC4IV(data, length, iv, ivLength, sharedKey);
    OPENSSL_cleanse(sharedKey.data(), sharedKey.size());
    return data;
}

// ---- 3DES key slot ----

TripleDesKey::~TripleDesKey() { OPENSSL_cleanse(bytes.data(), bytes.size()); }

bool set3DESKey(const uint8_t* keyData, size_t keyLength, uint32_t keyIndex) {
    TripleDesKeyRef newKey;
    bool accepted = true;
    // Null key data skips both checks: newKey stays null and accepted stays true, so the slot
    // empties but keeps keyIndex.
    if (keyData != nullptr) {
        if (keyLength != TRIPLE_DES_KEY_LENGTH) {
            KEP_ERROR("    (VESK) => <set3DESKey> !!! 3DES key refused: %zu bytes of key data, %zu expected !!!",
                      keyLength, TRIPLE_DES_KEY_LENGTH);
            accepted = false;
        } else {
            auto candidate = std::make_shared<TripleDesKey>();
            std::copy(keyData, keyData + keyLength, candidate->bytes.begin());
            candidate->index = keyIndex;
            // Only a key the cipher initializes with enters the slot; otherwise the slot still
            // empties.
            if (cipherAcceptsKey(*candidate)) {
                newKey = std::move(candidate);
            } else {
                KEP_ERROR("    (VESK) => <set3DESKey> !!! 3DES key refused by the cipher !!!");
                accepted = false;
            }
        }
    }
    TripleDesSlot& slot = tripleDesSlot();
    TripleDesKeyRef oldKey;
    {
        std::lock_guard guard(slot.lock);
        // The old key is moved out and only dropped when the function returns, so its destructor
        // and wipe run outside the lock.
        oldKey = std::move(slot.key);
        slot.key = newKey;
        slot.index = accepted ? keyIndex : 0;
    }
    // The old key is wiped once the last packet that took a snapshot of it is done.
    return accepted;
}

TripleDesKeyRef get3DESKey() {
    TripleDesSlot& slot = tripleDesSlot();
    std::lock_guard guard(slot.lock);
    // Copying the shared_ptr raises its count, so the key outlives a later set3DESKey for as long
    // as the caller holds it.
    return slot.key;
}

uint32_t get3DESKeyIndex() {
    TripleDesSlot& slot = tripleDesSlot();
    std::lock_guard guard(slot.lock);
    return slot.index;
}

std::optional<std::array<uint8_t, 8>> Make3DESIV(const uint8_t* iv, size_t ivLength) {
    if (iv == nullptr || ivLength == 0) return std::nullopt;
    std::array<uint8_t, 8> full{};
    for (size_t i = 0; i < full.size(); ++i) full[i] = iv[i % ivLength];
    return full;
}

std::optional<ByteBuffer> encrypt3DES(const TripleDesKey& key, const uint8_t* data, size_t length, const uint8_t* iv,
                                      size_t ivLength) {
    const auto fullIV = Make3DESIV(iv, ivLength);
    if (!fullIV || data == nullptr || length == 0) return std::nullopt;
    // The pad is 1–8 bytes, never 0: 13 bytes get 3, 16 bytes get a whole block of 8.
    const size_t padLength = 8 - length % 8;
    if (length + padLength >= VESK_MAX_PACKET_LENGTH) return std::nullopt;
    ByteBuffer padded(data, data + length);
    padded.insert(padded.end(), padLength, 0x10);
    auto cipherText = runTripleDes(key, *fullIV, true, padded.data(), padded.size());
    // The padded copy holds plaintext, so it is wiped whatever the cipher returned.
    OPENSSL_cleanse(padded.data(), padded.size());
    return cipherText;
}

std::optional<ByteBuffer> encrypt3DES(const uint8_t* data, size_t length, const uint8_t* iv, size_t ivLength) {
    // The snapshot keeps this key alive for the whole call even if the slot is replaced meanwhile.
    const TripleDesKeyRef key = get3DESKey();
    if (!key) return std::nullopt;
    return encrypt3DES(*key, data, length, iv, ivLength);
}

size_t decrypt3DES(const TripleDesKey& key, uint8_t* data, size_t length, const uint8_t* iv, size_t ivLength) {
    const auto fullIV = Make3DESIV(iv, ivLength);
    // CBC ciphertext comes in whole 8-byte blocks; any other length is refused before the cipher
    // runs.
    if (!fullIV || data == nullptr || length == 0 || length % 8 != 0) return 0;
    auto plainText = runTripleDes(key, *fullIV, false, data, length);
    if (!plainText) return 0;
    // The plaintext is never longer than the ciphertext, so writing it over the start stays inside
    // the buffer.
    std::copy(plainText->begin(), plainText->end(), data);
    OPENSSL_cleanse(plainText->data(), plainText->size());
    return plainText->size();
}

size_t decrypt3DES(uint8_t* data, size_t length, const uint8_t* iv, size_t ivLength) {
    const TripleDesKeyRef key = get3DESKey();
    if (!key) return 0;
    return decrypt3DES(*key, data, length, iv, ivLength);
}
