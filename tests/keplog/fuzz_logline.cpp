// Arbitrary bytes as an event log handed to keplog: cut into lines and deciphered as
// keplog does. Whatever deciphers must encipher back to the very same stored line.
#include "LogReader.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StoredLineSplitter splitter;
    std::vector<std::string> lines = splitter.feed(std::string_view(reinterpret_cast<const char*>(data), size));
    if (auto rest = splitter.finish()) lines.push_back(*rest);
    for (const std::string& stored : lines) {
        const DecipheredLine line = DecipherLogLine(stored, KEP_DEFAULT_LOG_KEY);
        if (line.text.has_value() == line.error.has_value()) std::abort();
        if (!line.text) continue;
        PrintableLogText(*line.text);
        const bool enciphered = !stored.empty() && stored.find(' ') == std::string::npos;
        if (enciphered && EncipherLogLine(*line.text, KEP_DEFAULT_LOG_KEY) != stored) std::abort();
    }
    return 0;
}
