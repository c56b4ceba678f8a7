/*
 * Keeps remembered logins in a vector in file order and applies the rules that need no file:
 * case-insensitive lookup by server address, in-place replacement, newest-first sorting and expiry
 * against a supplied clock. Lookups go through lookupIndex, so a record without an address, or a
 * missing query address, is never found. Conversion to and from the property-list array lets the
 * manager load records from file bytes and write them back.
 */
#include "store/SessionList.h"

#include "store/KepLog.h"
#include "store/PlistFile.h"

#include <algorithm>
#include <charconv>
#include <cctype>
#include <cmath>

namespace {

// The four-iterator std::equal returns false when the lengths differ, so texts of different length
// are never equal.
bool equalIgnoringCase(const std::string& a, const std::string& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

} // namespace

std::optional<double> ParseSessionTime(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    const char* begin = text->data();
    const char* end = begin + text->size();
    while (begin < end && std::isspace(static_cast<unsigned char>(*begin))) ++begin;
    if (begin < end && *begin == '+') ++begin;
    double value = 0;
    // Fixed format takes no exponent: "1e3" stops at "e", and because stop is not end the whole
    // text is rejected, as is "60.5s".
    const auto [stop, error] = std::from_chars(begin, end, value, std::chars_format::fixed);
    if (error != std::errc() || stop != end || !std::isfinite(value)) return std::nullopt;
    return value;
}

bool SessionList::removeItem(size_t index) {
    if (index >= m_SessionList.size()) return false;
    KEP_DEBUG("    (SESSIONDATAMANAGER) => <removeItem> Before removeObject");
    m_SessionList.erase(m_SessionList.begin() + static_cast<std::ptrdiff_t>(index));
    KEP_DEBUG("    (SESSIONDATAMANAGER) => <removeItem> After removeObject");
    return true;
}

bool SessionList::replaceItem(const SessionEntry& oldItem, SessionEntry newItem) {
    // The position is that of the first record matching oldItem's address; newItem may carry
    // another address, which then becomes that record's identity.
    const int index = lookupIndex(oldItem.Gard_Address);
    if (index < 0) return false;
    m_SessionList[static_cast<size_t>(index)] = std::move(newItem);
    return true;
}

const SessionEntry* SessionList::lookup(const std::optional<std::string>& gardAddress) const {
    const int index = lookupIndex(gardAddress);
    return index < 0 ? nullptr : &m_SessionList[static_cast<size_t>(index)];
}

int SessionList::lookupIndex(const std::optional<std::string>& gardAddress) const {
    for (size_t i = 0; i < m_SessionList.size(); ++i)
        if (m_SessionList[i].isSameGard(gardAddress)) return static_cast<int>(i);
    return -1;
}

std::optional<SessionEntry> SessionList::getEntry(size_t index) const {
    if (index >= m_SessionList.size()) return std::nullopt;
    return m_SessionList[index];
}

void SessionList::sort() {
    std::stable_sort(m_SessionList.begin(), m_SessionList.end(),
                     [](const SessionEntry& a, const SessionEntry& b) { return a.comparetime(b) < 0; });
}

std::vector<std::string> SessionList::GardAddressList() const {
    std::vector<std::string> addresses;
    for (const auto& entry : m_SessionList)
        if (entry.Gard_Address) addresses.push_back(*entry.Gard_Address);
    return addresses;
}

std::vector<std::string> SessionList::GardAddressListbyLayer(const std::string& layer) const {
    KEP_DEBUG("    (VESK) => <GardAddressListbyLayer> item count %i", static_cast<int>(m_SessionList.size()));
    std::vector<std::string> addresses;
    for (const auto& entry : m_SessionList) {
        const std::string address = entry.Gard_Address.value_or("");
        if (entry.Layer && equalIgnoringCase(*entry.Layer, layer)) {
            addresses.push_back(address);
            KEP_DEBUG("    (VESK) => <GardAddressListbyLayer> item(s) that match network layer %i - [%s]",
                      static_cast<int>(addresses.size()), address.c_str());
        } else {
            KEP_DEBUG("    (VESK) => <GardAddressListbyLayer> item does not match searched layer[%s], recorded layer [%s] - [%s]",
                      layer.c_str(), entry.Layer.value_or("").c_str(), address.c_str());
        }
    }
    KEP_DEBUG("    (VESK) => <GardAddressListbyLayer> Exiting");
    return addresses;
}

bool SessionList::refreshSessionList(int hours, double now) {
    // E.g. 24 hours gives 86400 seconds.
    const double window = static_cast<double>(hours) * 3600.0;
    KEP_DEBUG("    (SESSIONDATAMANAGER) => <refreshSessionList> Loop through Items - Count [%i] and remove entries older than %i hours old",
              static_cast<int>(m_SessionList.size()), hours);
    bool removed = false;
    size_t index = 0;
    while (index < m_SessionList.size()) {
        const SessionEntry& entry = m_SessionList[index];
        if (!entry.Gard_Address || entry.Gard_Address->empty()) {
            KEP_DEBUG("    (SESSIONDATAMANAGER) => <refreshSessionList> Purging item - Due to missing GARD address");
            // removeItem stands first so the || never skips the removal once removed is already
            // true.
            removed = removeItem(index) || removed;
            continue; // the next record has moved into this index
        }
        const auto time = ParseSessionTime(entry.time);
        if (!time) {
            ++index;
            continue;
        }
        const std::string address = *entry.Gard_Address;
        // The comparison is strict: with time 1000 and 24 hours, now 87400 keeps the record and
        // now 87401 removes it.
        if (now > *time + window) {
            KEP_DEBUG("    (SESSIONDATAMANAGER) => <refreshSessionList> Purging item - [%s] CurrTime [%f] is older than %i hours - Time [%f]",
                      address.c_str(), now, hours, *time + window);
            removed = removeItem(index) || removed;
            continue;
        }
        KEP_DEBUG("    (SESSIONDATAMANAGER) => <refreshSessionList> Valid item - [%s] CurrTime [%f] is not older than %i hours(Time - [%f])",
                  address.c_str(), now, hours, *time + window);
        ++index;
    }
    return removed;
}

plist_t SessionList::toPlistArray() const {
    plist_t array = plist_new_array();
    // The array takes each new dictionary; the caller owns the returned array.
    for (const auto& entry : m_SessionList) plist_array_append_item(array, entry.toPlist());
    return array;
}

std::optional<std::vector<SessionEntry>> SessionList::entriesFromPlist(plist_t root) {
    if (root == nullptr || plist_get_node_type(root) != PLIST_ARRAY) return std::nullopt;
    std::vector<SessionEntry> entries;
    const uint32_t count = plist_array_get_size(root);
    // An empty array yields an empty vector rather than none.
    for (uint32_t i = 0; i < count; ++i)
        if (auto entry = SessionEntry::fromPlist(plist_array_get_item(root, i))) entries.push_back(std::move(*entry));
    return entries;
}

std::optional<std::vector<SessionEntry>> SessionList::entriesFromFileBytes(const std::string& bytes) {
    // PlistPtr frees the parsed root when this returns, after the entries have been copied out as
    // strings; a null root gives none.
    const PlistPtr root = ParsePlist(bytes);
    return entriesFromPlist(root.get());
}
