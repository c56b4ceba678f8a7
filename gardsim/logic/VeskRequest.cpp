/*
 * Parses a Vesk request datagram into a VeskRequestReading. ReadVeskRequest checks the 11-byte
 * clear header against the transport. PayloadOf deciphers the rest according to the encryption
 * type, and PayloadReader then walks the payload fields in their fixed order. Deviations are
 * collected as violations while reading goes on, and only data that cannot be read further ends
 * it. answerable is assigned only once deciphering succeeded.
 */
#include "logic/VeskRequest.h"

#include "logic/VeskCrypto.h"

#include <cstdio>

namespace gardsim {

namespace {

constexpr size_t kHeaderLength = 11;  // length, version, type, IV
constexpr std::string_view kNonceMarker = "velgano";

// snprintf cuts off output longer than 255 characters, keeping messages inside the buffer.
std::string Format(const char* format, auto... values) {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, format, values...);
    return buffer;
}

std::string IpText(const Bytes& b) { return Format("%u.%u.%u.%u", b[0], b[1], b[2], b[3]); }

std::string MacText(const Bytes& b) {
    return Format("%02X:%02X:%02X:%02X:%02X:%02X", b[4], b[5], b[6], b[7], b[8], b[9]);
}

// The agent draws IV and nonce bytes as random() mod 255: 255 never occurs.
void CheckGeneratorRange(const uint8_t* data, size_t length, const char* what, std::vector<std::string>& violations) {
    // Only the first offending byte is reported, so each field adds at most one violation.
    for (size_t i = 0; i < length; ++i) {
        if (data[i] == 255) {
            violations.push_back(Format("%s byte %zu is 255, outside the generator's range 0-254", what, i));
            return;
        }
    }
}

class PayloadReader {
public:
    PayloadReader(VeskRequestReading& reading, const Bytes& payload) : reading_(reading), in_(payload) {}

    // The order is: nonce, operation code, agent version, OS text, address pairs, the OPSWAT
    // version for operation 19 or the URL tail for 21, then the optional session element. Returns
    // false only when stop() ended reading.
    bool readAll() {
        VeskRequest& r = reading_.request;
        if (!readNonce()) return false;
        const auto operation = in_.byte();
        if (!operation) return stop("payload ends before the operation code");
        r.operation = *operation;
        // An unknown code ends reading, so the request is marked unanswerable.
        if (!IsKnownVeskRequestOperation(r.operation)) return stop(Format("unknown operation code %u", r.operation));
        if (!text(r.agentVersion, "agent version") || !text(r.osText, "OS text")) return false;
        if (r.agentVersion.empty()) violation("empty agent version");
        if (r.osText.empty()) violation("empty OS text");
        if (!readAddressPairs()) return false;
        if (r.operation == 19 && !optionalText(r.opswatVersion, "OPSWAT version")) return false;
        if (r.operation == 21 && !readUrlTail()) return false;
        return readSessionElement();
    }

private:
    // stop() records the reason and returns false, so a reader can end with one return;
    // violation() records without ending.
    bool stop(std::string text) {
        reading_.violations.push_back(std::move(text));
        return false;
    }
    void violation(std::string text) { reading_.violations.push_back(std::move(text)); }

    bool text(std::string& out, const char* what) {
        const auto value = in_.lengthPrefixed();
        if (!value) return stop(Format("%s runs past the end of the payload", what));
        out = TextOf(*value);
        return true;
    }
    bool optionalText(std::optional<std::string>& out, const char* what) {
        std::string value;
        if (!text(value, what)) return false;
        out = std::move(value);
        return true;
    }
    // A wrong tag byte is only a violation; the text after it is still read.
    bool taggedText(uint8_t tag, std::optional<std::string>& out, const char* what) {
        const auto found = in_.byte();
        if (!found) return stop(Format("payload ends before the tag 0x%02X of the %s", tag, what));
        if (*found != tag) violation(Format("tag 0x%02X where the %s's tag 0x%02X belongs", *found, what, tag));
        return optionalText(out, what);
    }

    bool readNonce() {
        VeskRequest& r = reading_.request;
        const auto length = in_.word();
        if (!length) return stop("payload ends before the nonce length");
        // A length outside 12-17 is noted, but the nonce is still taken at the claimed length.
        if (*length < 12 || *length > 17) violation(Format("nonce length %u outside 12-17", *length));
        const auto nonce = in_.take(*length);
        if (!nonce) return stop(Format("nonce of %u bytes runs past the end of the payload", *length));
        r.nonce = *nonce;
        // Only the bytes before the marker are checked against the generator range; for a 15-byte
        // nonce, that is the first 8.
        const bool marked = nonce->size() >= kNonceMarker.size() &&
                            TextOf(*nonce).ends_with(kNonceMarker);
        if (!marked) violation("nonce does not end in \"velgano\"");
        else CheckGeneratorRange(nonce->data(), nonce->size() - kNonceMarker.size(), "nonce", reading_.violations);
        return true;
    }

    bool readAddressPairs() {
        const auto pairs = in_.lengthPrefixed();
        if (!pairs) return stop("address pairs run past the end of the payload");
        if (pairs->empty()) violation("no address pairs");
        // Only whole 10-byte pairs are read and any remainder is dropped: 25 bytes give 2 pairs
        // plus a violation.
        if (pairs->size() % 10 != 0) violation(Format("address-pair data of %zu bytes is not a multiple of 10", pairs->size()));
        for (size_t at = 0; at + 10 <= pairs->size(); at += 10) {
            const Bytes pair(pairs->begin() + static_cast<long>(at), pairs->begin() + static_cast<long>(at + 10));
            reading_.request.addressPairs.push_back({IpText(pair), MacText(pair)});
        }
        return true;
    }

    bool readUrlTail() {
        VeskRequest& r = reading_.request;
        // The short-circuiting && reads the fields in order and stops at the first one that runs
        // past the payload. checkHeldVersions runs only when all of them were read.
        return optionalText(r.osVersionNumber, "OS version number") && optionalText(r.osBuildNumber, "OS build number") &&
               optionalText(r.osArchitecture, "OS architecture") && taggedText(0x02, r.opswatVersion, "OPSWAT version") &&
               taggedText(0x05, r.configFingerprint, "configuration fingerprint") &&
               taggedText(0x03, r.postureVersion, "posture URL version") &&
               taggedText(0x06, r.logoutVersion, "logout URL version") && checkHeldVersions();
    }

    bool checkHeldVersions() {
        const VeskRequest& r = reading_.request;
        // A version other than "0" is noted only; this check always lets reading continue.
        if (r.postureVersion != "0") violation("posture URL version is not \"0\"");
        if (r.logoutVersion != "0") violation("logout URL version is not \"0\"");
        return true;
    }

    bool readSessionElement() {
        // The session element is optional. An empty remainder ends the payload cleanly, and fewer
        // than 4 bytes cannot hold its header.
        if (in_.atEnd()) return true;
        if (in_.remaining() < 4) {
            violation(Format("%zu stray bytes after the last field", in_.remaining()));
            return true;
        }
        // The header word has 0x01 in the top byte and the identifier length in the low 24 bits:
        // 0x01000010 announces a 16-byte identifier. The remaining() check above makes this
        // dereference valid.
        const auto header = in_.word();
        if ((*header >> 24) != 0x01) violation(Format("session element header 0x%08X does not start with 0x01", *header));
        const uint32_t length = *header & 0x00FFFFFF;
        const auto session = in_.take(length);
        if (!session) return stop(Format("session identifier of %u bytes runs past the end of the payload", length));
        if (session->empty()) violation("session element present with an empty session identifier");
        reading_.request.sessionId = TextOf(*session);
        // Extra bytes after the element are noted but do not make the request unanswerable.
        if (!in_.atEnd()) violation(Format("%zu bytes after the session element", in_.remaining()));
        return true;
    }

    VeskRequestReading& reading_;
    ByteReader in_;
};

// Deciphers the payload in place of the datagram's tail; none when that is impossible.
std::optional<Bytes> PayloadOf(const Bytes& datagram, const VeskKeyring& keys, VeskRequestReading& reading) {
    VeskRequest& r = reading.request;
    // ReadVeskRequest calls this only after checking that the datagram holds the full header, so
    // the tail's start is in range.
    const Bytes tail(datagram.begin() + kHeaderLength, datagram.end());
    switch (r.encryptType) {
    case 0:
        return tail;
    case 1: {
        Bytes payload = tail;
        ApplyVeskRc4(payload.data(), payload.size(), r.iv, keys.sharedKey);
        return payload;
    }
    case 3: {
        // The tail must be ciphertext followed by a 4-byte key index. At least 16 ciphertext bytes
        // are needed, because even a 1-byte payload padded to 8 gains a PKCS#5 block.
        if (tail.size() < 4 + 16 || (tail.size() - 4) % 8 != 0) {
            reading.violations.push_back(Format("3DES datagram of %zu bytes: ciphertext is not a whole number of blocks "
                                                "followed by the 4-byte key index", datagram.size()));
            return std::nullopt;
        }
        // The key index sits in the last 4 bytes and must be one the keyring holds.
        ByteReader trailer(tail.data() + tail.size() - 4, 4);
        r.keyIndex = trailer.word();
        const auto key = keys.tripleDesKeys.find(*r.keyIndex);
        if (key == keys.tripleDesKeys.end()) {
            reading.violations.push_back(Format("3DES key index %u was never handed out", *r.keyIndex));
            return std::nullopt;
        }
        const Bytes ciphertext(tail.begin(), tail.end() - 4);
        auto padded = DecryptVeskTripleDes(ciphertext, key->second, r.iv);
        if (!padded) {
            reading.violations.push_back("3DES payload does not decipher under the indexed key");
            return std::nullopt;
        }
        // For 3DES the length field counts the header plus the unpadded payload, not the bytes
        // sent.
        if (r.lengthField < kHeaderLength || r.lengthField - kHeaderLength > padded->size()) {
            reading.violations.push_back(Format("length field %u does not fit the %zu deciphered bytes", r.lengthField,
                                                padded->size()));
            return std::nullopt;
        }
        const size_t payloadLength = r.lengthField - kHeaderLength;
        // Recomputes the sender's 0x10 padding from the length. A length field of 60 gives a
        // 49-byte payload and 7 padding bytes, so 56 deciphered bytes are expected, with bytes
        // 49-55 all 0x10.
        const size_t padding = 8 - payloadLength % 8;
        bool wellPadded = padded->size() == payloadLength + padding;
        for (size_t i = payloadLength; wellPadded && i < padded->size(); ++i) wellPadded = (*padded)[i] == 0x10;
        if (!wellPadded) reading.violations.push_back("3DES payload is not padded with 1-8 bytes of 0x10");
        // Padding problems are violations only; the payload is still cut back to the claimed
        // length.
        if (payloadLength + padding >= kVeskMaxPacketLength)
            reading.violations.push_back("padded 3DES payload reaches 2040 bytes");
        padded->resize(payloadLength);
        return padded;
    }
    default:
        reading.violations.push_back(Format("unknown encryption type %u", r.encryptType));
        return std::nullopt;
    }
}

}  // namespace

// Only these eight request codes are accepted; any other ends reading in readAll.
bool IsKnownVeskRequestOperation(uint8_t operation) {
    switch (operation) {
    case 1: case 3: case 7: case 9: case 15: case 17: case 19: case 21:
        return true;
    default:
        return false;
    }
}

VeskRequestReading ReadVeskRequest(const Bytes& datagram, const VeskKeyring& keys, VeskTransport transport) {
    VeskRequestReading reading;
    VeskRequest& r = reading.request;
    // Below 11 bytes nothing else is read. Passing this check guarantees that the header reads
    // below succeed, so their results are dereferenced directly.
    if (datagram.size() < kHeaderLength) {
        reading.violations.push_back(Format("%zu bytes are shorter than the 11-byte header", datagram.size()));
        return reading;
    }
    ByteReader header(datagram);
    r.lengthField = *header.word();
    r.version = *header.byte();
    r.encryptType = *header.byte();
    r.iv = *header.take(kVeskIvLength);
    if (r.version != 1) reading.violations.push_back(Format("packet version %u, expected 1", r.version));
    CheckGeneratorRange(r.iv.data(), r.iv.size(), "IV", reading.violations);
    // UDP must be enciphered and HTTPS must carry type 0. A mismatch is noted, and the packet is
    // still deciphered by its own type.
    if (transport == VeskTransport::Udp && r.encryptType == 0)
        reading.violations.push_back("encryption type 0 over UDP (only the HTTPS body travels in clear)");
    if (transport == VeskTransport::Https && r.encryptType != 0)
        reading.violations.push_back(Format("encryption type %u over HTTPS, expected 0", r.encryptType));
    // Type 3 is left out because its length field counts the unpadded plaintext.
    if (r.encryptType != 3 && r.lengthField != datagram.size())
        reading.violations.push_back(Format("length field %u, but %zu bytes arrived", r.lengthField, datagram.size()));

    const auto payload = PayloadOf(datagram, keys, reading);
    if (!payload) return reading;
    // plaintext holds the clear header followed by the deciphered payload.
    r.plaintext.assign(datagram.begin(), datagram.begin() + kHeaderLength);
    r.plaintext.insert(r.plaintext.end(), payload->begin(), payload->end());

    PayloadReader reader(reading, *payload);
    // A failure in PayloadOf returns before this assignment.
    reading.answerable = reader.readAll();
    return reading;
}

}  // namespace gardsim
