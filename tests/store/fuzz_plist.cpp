// Arbitrary bytes as a property-list settings file: read as the stores read it, the
// agent's keys looked up as text, and the dictionary written back as the stores write it.
//
// The dictionary is never walked key by key: this libplist aborts on an assertion when
// iteration meets a key holding a zero byte (possible in a binary list), while lookups
// by name and the XML writer take such keys in stride.
#include "store/KepSysProfile.h"

#include <cstdint>
#include <string>

namespace {

const char* const kKeys[] = {"AutoPopup",   "RememberMe", "ModeFlags",            "VlanDetectInterval",
                             "RetryDetection", "PingArp", "PingMaxTimeout",       "HttpDiscoveryTimeout",
                             "HttpTimeout", "LogFileSize", "DiscoveryHost",       "LogEncryptKey",
                             "",            "a",          "k"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const PlistPtr dictionary = SettingsDictionaryFromPlistBytes(std::string(reinterpret_cast<const char*>(data), size));
    if (dictionary == nullptr) return 0;
    for (const char* key : kKeys) PlistValueAsText(plist_dict_get_item(dictionary.get(), key));
    const std::string xml = PlistToXml(dictionary.get());
    SettingsDictionaryFromPlistBytes(xml);
    return 0;
}
