#pragma once
// Strict readings of the two kinds of text the tool accepts on its command line. The
// tool runs with the superuser's rights, so nothing looser than these ever reaches the
// kernel, a child program or standard output.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Six groups of exactly two hexadecimal digits (either case) joined by ":".
bool IsStrictMacAddress(std::string_view text);

// Four decimal numbers 0-255 of one to three digits joined by "."; the address in host
// byte order ("10.0.0.1" → 0x0A000001). None for anything else.
std::optional<uint32_t> ParseDottedQuad(std::string_view text);

// ASCII upper case; other bytes unchanged.
std::string UpperCaseText(std::string_view text);

// "AA:BB:...": two upper-case hexadecimal digits per byte, ":" between them.
std::string MacText(const uint8_t* bytes, size_t count);
