// Arbitrary bytes as the shared session file: read as the session store reads it, then
// expired, sorted, filtered by layer and written back as the store writes it.
#include "store/PlistFile.h"
#include "store/SessionList.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto entries = SessionList::entriesFromFileBytes(std::string(reinterpret_cast<const char*>(data), size));
    if (!entries) return 0;
    SessionList list("Session Data");
    for (auto& entry : *entries)
        if (!list.replaceItem(entry, entry)) list.addItem(entry);
    list.refreshSessionList(48, 8.0e8);
    list.sort();
    list.GardAddressListbyLayer("2");
    const PlistPtr array(list.toPlistArray());
    SessionList::entriesFromFileBytes(PlistToXml(array.get()));
    return 0;
}
