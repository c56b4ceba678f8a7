// Arbitrary bytes as a downloaded "setting.xml": the flat XML reader must refuse or
// fold them, never crash, and whatever it folds must make a settings dictionary.
#include "store/KepSysProfile.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto settings = ParseFlatXmlSettings(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!settings) return 0;
    const PlistPtr dictionary = PlistDictionaryFromStrings(*settings);
    for (const auto& [key, value] : *settings) {
        // Keys are C strings in the dictionary, so one holding a zero byte is cut there.
        if (key.find('\0') != std::string::npos || value.find('\0') != std::string::npos) continue;
        const auto stored = PlistValueAsText(plist_dict_get_item(dictionary.get(), key.c_str()));
        if (stored != value) std::abort();
    }
    return 0;
}
