/*
 * Converts bytes to and from standard Base64 text. Encoding packs each three bytes into a 24-bit
 * group and emits four 6-bit indices into the alphabet. Decoding runs the same groups backwards
 * and refuses any text that is not the one canonical spelling of its bytes.
 */
#include "logic/Base64Codec.h"

namespace gardsim {

static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string EncodeBase64(const Bytes& data) {
    std::string out;
    out.reserve((data.size() + 2) / 3 * 4);
    size_t i = 0;
    // Only whole three-byte groups run here; a trailing one or two bytes go through the padded
    // branch below.
    for (; i + 3 <= data.size(); i += 3) {
        const uint32_t group = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8) | data[i + 2];
        for (int shift = 18; shift >= 0; shift -= 6) out += kAlphabet[(group >> shift) & 0x3F];
    }
    const size_t rest = data.size() - i;
    if (rest > 0) {
        uint32_t group = uint32_t{data[i]} << 16;
        if (rest == 2) group |= uint32_t{data[i + 1]} << 8;
        out += kAlphabet[(group >> 18) & 0x3F];
        out += kAlphabet[(group >> 12) & 0x3F];
        // One leftover byte yields two characters and "==", two yield three characters and "=".
        // For the single byte 0x4D the group is 0x4D0000, whose top indices 19 and 16 give "TQ==".
        out += rest == 2 ? kAlphabet[(group >> 6) & 0x3F] : '=';
        out += '=';
    }
    return out;
}

static int AlphabetIndex(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

std::optional<Bytes> DecodeBase64(std::string_view text) {
    if (text.empty() || text.size() % 4 != 0) return std::nullopt;
    size_t padding = 0;
    while (padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
    if (padding > 2) return std::nullopt;
    Bytes out;
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        uint32_t group = 0;
        for (size_t k = 0; k < 4; ++k) {
            const char c = text[i + k];
            int value = 0;
            if (c == '=') {
                // An "=" is allowed only inside the trailing run counted above, so "TQ=A" is
                // refused.
                if (i + k < text.size() - padding) return std::nullopt;
            } else {
                value = AlphabetIndex(c);
                if (value < 0) return std::nullopt;
            }
            group = (group << 6) | static_cast<uint32_t>(value);
        }
        out.push_back(static_cast<uint8_t>(group >> 16));
        out.push_back(static_cast<uint8_t>(group >> 8));
        out.push_back(static_cast<uint8_t>(group));
    }
    // Bits that stand only for padding must be zero, or two texts would decode alike.
    if (padding > 0 && out[out.size() - padding] != 0) return std::nullopt;
    // Every group decoded three bytes, padding ones included. For "TQ==" the bytes 0x4D 0 0 shrink
    // to one.
    out.resize(out.size() - padding);
    return out;
}

}  // namespace gardsim
