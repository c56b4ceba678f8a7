/*
 * Converts between text, bytes and lowercase hexadecimal, and reads and writes big-endian fields.
 * ByteReader walks a borrowed buffer with a position that only a successful read advances.
 * ByteWriter appends to a buffer it owns and returns itself, so calls chain. Length-prefixed
 * fields pair a 32-bit big-endian count with the bytes that follow, so what one writes the other
 * reads back in the same order.
 */
#include "logic/Bytes.h"

namespace gardsim {

Bytes BytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

std::string TextOf(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::string HexOf(const uint8_t* data, size_t length) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(length * 2);
    for (size_t i = 0; i < length; ++i) {
        // High nibble first, in lowercase digits, so 0xAB becomes "ab".
        hex += digits[data[i] >> 4];
        hex += digits[data[i] & 0x0F];
    }
    return hex;
}

std::string HexOf(const Bytes& bytes) { return HexOf(bytes.data(), bytes.size()); }

static int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<Bytes> BytesFromHex(std::string_view hex) {
    // An odd count cannot pair into bytes. An empty text passes and yields no bytes.
    if (hex.size() % 2 != 0) return std::nullopt;
    Bytes out;
    out.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int high = HexDigitValue(hex[i]);
        const int low = HexDigitValue(hex[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        out.push_back(static_cast<uint8_t>(high * 16 + low));
    }
    return out;
}

std::optional<uint8_t> ByteReader::byte() {
    // Each read checks remaining() before moving position_, so a short buffer leaves the reader
    // where it was.
    if (remaining() < 1) return std::nullopt;
    return data_[position_++];
}

std::optional<uint32_t> ByteReader::word() {
    if (remaining() < 4) return std::nullopt;
    const uint8_t* p = data_ + position_;
    position_ += 4;
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

std::optional<Bytes> ByteReader::take(size_t count) {
    if (remaining() < count) return std::nullopt;
    Bytes out(data_ + position_, data_ + position_ + count);
    position_ += count;
    return out;
}

std::optional<Bytes> ByteReader::lengthPrefixed() {
    const size_t start = position_;
    const auto length = word();
    if (!length) return std::nullopt;
    auto value = take(*length);
    // The length word was already consumed. Rewinding to its start leaves the whole field unread
    // when the bytes after it fall short, as with a length of 10 and only 6 bytes left.
    if (!value) position_ = start;
    return value;
}

ByteWriter& ByteWriter::byte(uint8_t value) {
    out_.push_back(value);
    return *this;
}

ByteWriter& ByteWriter::word(uint32_t value) {
    out_.push_back(static_cast<uint8_t>(value >> 24));
    out_.push_back(static_cast<uint8_t>(value >> 16));
    out_.push_back(static_cast<uint8_t>(value >> 8));
    out_.push_back(static_cast<uint8_t>(value));
    return *this;
}

ByteWriter& ByteWriter::bytes(const Bytes& value) {
    out_.insert(out_.end(), value.begin(), value.end());
    return *this;
}

ByteWriter& ByteWriter::text(std::string_view value) {
    out_.insert(out_.end(), value.begin(), value.end());
    return *this;
}

ByteWriter& ByteWriter::lengthPrefixed(std::string_view value) {
    // The size is cast to 32 bits, so the count matches the bytes written only for values under 4
    // GiB.
    word(static_cast<uint32_t>(value.size()));
    return text(value);
}

ByteWriter& ByteWriter::lengthPrefixed(const Bytes& value) {
    word(static_cast<uint32_t>(value.size()));
    return bytes(value);
}

}  // namespace gardsim
