// Arbitrary bytes as a property-list settings file: read as the stores read it, every
// value looked up as text, and the dictionary written back as the stores write it.
#include "store/KepSysProfile.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const PlistPtr dictionary = SettingsDictionaryFromPlistBytes(std::string(reinterpret_cast<const char*>(data), size));
    if (dictionary == nullptr) return 0;
    plist_dict_iter iterator = nullptr;
    plist_dict_new_iter(dictionary.get(), &iterator);
    for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(dictionary.get(), iterator, &key, &value);
        if (key == nullptr) break;
        PlistValueAsText(value);
        std::free(key);
    }
    std::free(iterator);
    PlistToXml(dictionary.get());
    return 0;
}
