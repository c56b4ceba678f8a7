// Base64 decoding of arbitrary text; whatever decodes must encode back to the same text
// apart from the padding bits the encoder always writes as zero.
#include "sys/Base64.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto decoded = Base64::decodingFromString(text);
    if (!decoded) return 0;
    if (decoded->empty()) return 0;
    const auto encoded = Base64::encodingFromData(*decoded);
    if (!encoded || encoded->size() != text.size()) std::abort();
    const auto again = Base64::decodingFromString(*encoded);
    if (!again || *again != *decoded) std::abort();
    return 0;
}
