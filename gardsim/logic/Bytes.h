#pragma once
// Byte buffers and the big-endian reading and writing of the simulator's wire formats.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gardsim {

using Bytes = std::vector<uint8_t>;

Bytes BytesOf(std::string_view text);
std::string TextOf(const Bytes& bytes);
std::string HexOf(const uint8_t* data, size_t length);
std::string HexOf(const Bytes& bytes);
// Two hexadecimal digits per byte, either case, no separators; none for anything else.
std::optional<Bytes> BytesFromHex(std::string_view hex);

// Reads fields front to back and never past the end: a read that does not fit
// returns none and leaves the position where it was.
class ByteReader {
public:
    ByteReader(const uint8_t* data, size_t length) : data_(data), length_(length) {}
    explicit ByteReader(const Bytes& bytes) : ByteReader(bytes.data(), bytes.size()) {}

    std::optional<uint8_t> byte();
    std::optional<uint32_t> word();
    std::optional<Bytes> take(size_t count);
    // A 32-bit length followed by that many bytes.
    std::optional<Bytes> lengthPrefixed();

    size_t position() const { return position_; }
    size_t remaining() const { return length_ - position_; }
    bool atEnd() const { return position_ == length_; }

private:
    const uint8_t* data_;
    size_t length_;
    size_t position_ = 0;
};

class ByteWriter {
public:
    ByteWriter& byte(uint8_t value);
    ByteWriter& word(uint32_t value);
    ByteWriter& bytes(const Bytes& value);
    ByteWriter& text(std::string_view value);
    // A 32-bit length followed by the text's bytes, no terminator.
    ByteWriter& lengthPrefixed(std::string_view value);
    ByteWriter& lengthPrefixed(const Bytes& value);

    const Bytes& result() const { return out_; }
    Bytes take() { return std::move(out_); }

private:
    Bytes out_;
};

}  // namespace gardsim
