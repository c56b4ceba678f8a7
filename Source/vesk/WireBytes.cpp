/*
 * Writes 32-bit values most significant byte first and appends raw or length-prefixed bytes to a
 * growing buffer. It reads the same layout back through a cursor that checks for room before every
 * read and moves only when a read succeeds.
 */
#include "WireBytes.h"

// For example, 0x01020304 is appended as the bytes 01 02 03 04.
void AppendWord(ByteBuffer& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value >> 24));
    out.push_back(static_cast<uint8_t>(value >> 16));
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

void AppendBytes(ByteBuffer& out, const uint8_t* data, size_t length) {
    // With a zero length, data is never touched.
    if (length > 0) out.insert(out.end(), data, data + length);
}

void AppendBytes(ByteBuffer& out, const ByteBuffer& data) { out.insert(out.end(), data.begin(), data.end()); }

void AppendText(ByteBuffer& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

void AppendLengthPrefixedText(ByteBuffer& out, std::string_view text) {
    AppendWord(out, static_cast<uint32_t>(text.size()));
    AppendText(out, text);
}

// Does no checking of its own: the caller must hold four readable bytes at data.
uint32_t ReadWordAt(const uint8_t* data) {
    return static_cast<uint32_t>(data[0]) << 24 | static_cast<uint32_t>(data[1]) << 16 |
           static_cast<uint32_t>(data[2]) << 8 | data[3];
}

std::optional<uint8_t> ByteReader::byte() {
    // On a short buffer the offset stays where it was, so a failed read consumes nothing.
    if (!has(1)) return std::nullopt;
    return data_[offset_++];
}

std::optional<uint32_t> ByteReader::word() {
    if (!has(4)) return std::nullopt;
    const uint32_t value = ReadWordAt(data_ + offset_);
    offset_ += 4;
    return value;
}

std::optional<ByteBuffer> ByteReader::bytes(size_t count) {
    if (!has(count)) return std::nullopt;
    ByteBuffer out(data_ + offset_, data_ + offset_ + count);
    offset_ += count;
    return out;
}

std::optional<std::string> ByteReader::text(size_t count) {
    if (!has(count)) return std::nullopt;
    std::string out(reinterpret_cast<const char*>(data_ + offset_), count);
    offset_ += count;
    return out;
}

// The bytes 0x0A 0xFF give "0AFF", and an empty input gives an empty string.
std::string HexOf(const uint8_t* data, size_t length) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(length * 2);
    for (size_t i = 0; i < length; ++i) {
        text += kDigits[data[i] >> 4];
        text += kDigits[data[i] & 0x0F];
    }
    return text;
}
