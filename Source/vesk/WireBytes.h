#pragma once
// Big-endian field writing and bounded reading for Vesk packets. The reader never
// looks past the bytes it was given: a read that would run off the end fails.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using ByteBuffer = std::vector<uint8_t>;

void AppendWord(ByteBuffer& out, uint32_t value);
void AppendBytes(ByteBuffer& out, const uint8_t* data, size_t length);
void AppendBytes(ByteBuffer& out, const ByteBuffer& data);
void AppendText(ByteBuffer& out, std::string_view text);
// A 4-byte length followed by the text bytes, no terminator.
void AppendLengthPrefixedText(ByteBuffer& out, std::string_view text);

uint32_t ReadWordAt(const uint8_t* data);

class ByteReader {
public:
    ByteReader(const uint8_t* data, size_t length, size_t offset = 0)
        : data_(data), length_(length), offset_(offset) {}

    std::optional<uint8_t> byte();
    std::optional<uint32_t> word();
    std::optional<ByteBuffer> bytes(size_t count);
    std::optional<std::string> text(size_t count);

    size_t offset() const { return offset_; }
    size_t remaining() const { return offset_ <= length_ ? length_ - offset_ : 0; }

private:
    bool has(size_t count) const { return count <= remaining(); }

    const uint8_t* data_;
    size_t length_;
    size_t offset_;
};

// Two upper-case hexadecimal digits per byte, no separators (log lines, nonces).
std::string HexOf(const uint8_t* data, size_t length);
inline std::string HexOf(const ByteBuffer& data) { return HexOf(data.data(), data.size()); }
