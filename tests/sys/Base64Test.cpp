#include "sys/Base64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

} // namespace

// RFC 4648 section 10 test vectors, both directions.
TEST(Base64, MatchesRfc4648Vectors) {
    const std::vector<std::pair<std::string, std::string>> vectors = {
        {"f", "Zg=="},     {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [clear, encoded] : vectors) {
        EXPECT_EQ(Base64::encodingFromData(bytesOf(clear)), encoded) << clear;
        EXPECT_EQ(Base64::decodingFromString(encoded), bytesOf(clear)) << encoded;
    }
}

TEST(Base64, EveryByteValueSurvivesTheRoundTrip) {
    for (size_t length = 1; length <= 258; ++length) {
        std::vector<uint8_t> data(length);
        for (size_t i = 0; i < length; ++i) data[i] = static_cast<uint8_t>(255 - i);
        const auto text = Base64::encodingFromData(data);
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(text->size(), (length + 2) / 3 * 4);
        EXPECT_EQ(Base64::decodingFromString(*text), data) << "length " << length;
    }
    // The high alphabet characters "+" and "/" appear for these bytes.
    EXPECT_EQ(Base64::encodingFromData(std::vector<uint8_t>{0xFB, 0xFF}), "+/8=");
}

TEST(Base64, EmptyInputHasNoEncoding) {
    EXPECT_EQ(Base64::encodingFromData(std::vector<uint8_t>{}), std::nullopt);
    EXPECT_EQ(Base64::encodingFromData(nullptr, 3), std::nullopt);
}

TEST(Base64, RefusesBadText) {
    const std::vector<std::string> bad = {
        "",          // empty
        "=",         // starts with padding
        "=AAA",      // starts with padding
        "Zm9v\nYmFy", // line break
        "Zm9v YmFy", // space
        "Zm9",       // length not a multiple of 4
        "Zm9vY",     // length not a multiple of 4
        "Zm=v",      // padding inside
        "A===",      // three padding characters
        "Zm9-",      // URL-safe alphabet is not ours
        std::string("Zm\0v", 4),
    };
    for (const auto& text : bad) EXPECT_EQ(Base64::decodingFromString(text), std::nullopt) << "'" << text << "'";
}

TEST(Base64, ValidityLooksOnlyAtCharacters) {
    EXPECT_TRUE(Base64::isValid("Zm9"));   // the length rule belongs to decoding
    EXPECT_TRUE(Base64::isValid("A==="));  // so does the padding count
    EXPECT_FALSE(Base64::isValid("=Zm9v"));
    EXPECT_FALSE(Base64::isValid("Zm9v\r\n"));
}
