/*
 * Maps each field of a remembered login to its file key through one table of member pointers. That
 * table drives both toPlist and fromPlist. The file also supplies the comparisons the list uses
 * for identity and newest-first order, and two helpers that turn a Unix time into session time and
 * text.
 */
#include "store/SessionEntry.h"

#include <array>
#include <cctype>
#include <cstdio>

namespace {

constexpr double kUnixTimeOf2001 = 978307200.0;

using Field = std::optional<std::string> SessionEntry::*;
struct FieldKey {
    Field field;
    const char* key;
};
constexpr std::array<FieldKey, 7> kFieldKeys = {{
    {&SessionEntry::Gard_Address, "gard_address"},
    {&SessionEntry::User_Key, "user_data"},
    {&SessionEntry::Mac_Address, "mac_addr"},
    {&SessionEntry::Layer, "layer"},
    {&SessionEntry::user_name, "user_name"},
    {&SessionEntry::logoff_exit, "logoff_exit"},
    {&SessionEntry::time, "time"},
}};

// A missing value sorts before a present one: (none, "a") gives −1, and two missing values give 0.
// The sign of std::string::compare is folded to −1, 0 or 1.
int compareTexts(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    if (!a || !b) return a ? 1 : (b ? -1 : 0);
    const int order = a->compare(*b);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

bool equalIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

} // namespace

bool SessionEntry::isSameGard(const std::optional<std::string>& gardAddress) const {
    return Gard_Address && gardAddress && equalIgnoringCase(*Gard_Address, *gardAddress);
}

int SessionEntry::compareGard_Address(const SessionEntry& other) const { return compareTexts(Gard_Address, other.Gard_Address); }

// Negated so that a larger time text sorts first; a missing time therefore comes after every
// present one.
int SessionEntry::comparetime(const SessionEntry& other) const { return -compareTexts(time, other.time); }

plist_t SessionEntry::toPlist() const {
    plist_t dictionary = plist_new_dict();
    // A missing field is written as "", so after a round trip through the file it reads back as a
    // present empty string, not as missing.
    for (const auto& [field, key] : kFieldKeys) plist_dict_set_item(dictionary, key, plist_new_string((this->*field).value_or("").c_str()));
    return dictionary;
}

std::optional<SessionEntry> SessionEntry::fromPlist(plist_t dictionary) {
    if (dictionary == nullptr || plist_get_node_type(dictionary) != PLIST_DICT) return std::nullopt;
    SessionEntry entry;
    for (const auto& [field, key] : kFieldKeys) {
        plist_t item = plist_dict_get_item(dictionary, key);
        if (item == nullptr || plist_get_node_type(item) != PLIST_STRING) continue;
        uint64_t length = 0;
        const char* text = plist_get_string_ptr(item, &length);
        if (text != nullptr) entry.*field = std::string(text, static_cast<size_t>(length));
    }
    return entry;
}

// E.g. Unix time 978307260.0 gives 60.0.
double SessionTimeFromUnixTime(double unixSeconds) { return unixSeconds - kUnixTimeOf2001; }

std::string FormatSessionTime(double sessionSeconds) {
    char text[64];
    // Six decimal places, e.g. 60.0 becomes "60.000000".
    std::snprintf(text, sizeof text, "%f", sessionSeconds);
    return text;
}
