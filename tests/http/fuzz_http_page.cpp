// Server reply pages are outside input: the comment-pair parser and the field filling
// (with the software-list decoding) must take any bytes without crashing.
#include "http/KepHttpResponse.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string page(reinterpret_cast<const char*>(data), size);
    (void)KepHttpResponse::convertHtmlToDict(page);
    KepHttpResponse response;
    (void)response.parseContentString(page);
    return 0;
}
