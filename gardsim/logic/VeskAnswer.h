#pragma once
// Building a Vesk answer: header in clear, everything from offset 11 enciphered, the
// length field holding the number of bytes actually sent.
#include "logic/Bytes.h"

#include <optional>
#include <string>

namespace gardsim {

struct VeskAnswer {
    uint8_t encryptType = 1;  // 0 (HTTPS body only), 1 RC4, 3 3DES
    Bytes iv;                 // 5 bytes
    Bytes nonce;              // the request's, echoed
    std::string serverName;
    uint8_t operation = 0;    // the request's code + 1
    Bytes data;
};

// `sharedKey` serves type 1, `tripleDesKey` type 3. None when the cipher fails or the
// answer would exceed 2040 bytes.
std::optional<Bytes> BuildVeskAnswer(const VeskAnswer& answer, const Bytes& sharedKey, const Bytes& tripleDesKey);

}  // namespace gardsim
