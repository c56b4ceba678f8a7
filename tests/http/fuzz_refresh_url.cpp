// Discovery pages are outside input: the refresh meta-tag search must take any bytes.
#include "http/RefreshUrl.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)GetRefreshRedirectURL(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
