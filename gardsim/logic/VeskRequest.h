#pragma once
// Reading a Vesk request as the server receives it, checking every rule of the format.
// Problems are collected as violations; only those that stop the reading (no operation
// or nonce to answer) make the request unanswerable.
#include "logic/Bytes.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace gardsim {

enum class VeskTransport { Udp, Https };

struct VeskAddressPair {
    std::string ip;   // dotted decimal
    std::string mac;  // "00:1B:63:0A:BC:DE"
};

struct VeskRequest {
    uint32_t lengthField = 0;
    uint8_t version = 0;
    uint8_t encryptType = 0;
    Bytes iv;
    Bytes nonce;
    uint8_t operation = 0;
    std::string agentVersion;
    std::string osText;
    std::vector<VeskAddressPair> addressPairs;
    std::optional<std::string> opswatVersion;       // operations 19 and 21
    std::optional<std::string> osVersionNumber;     // operation 21 ...
    std::optional<std::string> osBuildNumber;
    std::optional<std::string> osArchitecture;
    std::optional<std::string> configFingerprint;   // tag 0x05
    std::optional<std::string> postureVersion;      // tag 0x03
    std::optional<std::string> logoutVersion;       // tag 0x06
    std::optional<std::string> sessionId;
    std::optional<uint32_t> keyIndex;               // type 3 trailer
    Bytes plaintext;                                // header and deciphered payload
};

struct VeskKeyring {
    Bytes sharedKey;
    std::map<uint32_t, Bytes> tripleDesKeys;
};

struct VeskRequestReading {
    VeskRequest request;
    std::vector<std::string> violations;
    bool answerable = false;
};

bool IsKnownVeskRequestOperation(uint8_t operation);

VeskRequestReading ReadVeskRequest(const Bytes& datagram, const VeskKeyring& keys, VeskTransport transport);

}  // namespace gardsim
