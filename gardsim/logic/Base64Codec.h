#pragma once
// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks), written here so the
// simulator checks the agent's codec instead of sharing it.
#include "logic/Bytes.h"

#include <optional>
#include <string>
#include <string_view>

namespace gardsim {

std::string EncodeBase64(const Bytes& data);
// Strict: the length is a multiple of 4, at most two "=" and only at the end, every
// other character from the alphabet, and unused bits of the last group are zero.
// An empty text decodes to none.
std::optional<Bytes> DecodeBase64(std::string_view text);

}  // namespace gardsim
