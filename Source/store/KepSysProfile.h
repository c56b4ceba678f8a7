#pragma once
// A key–value settings store bound to one file. A path ending in ".xml" (compared
// case-sensitively) is a flat XML settings document, read only; any other path is a
// property list with a dictionary at the top (XML or binary when read, XML when written).
//
// Values: the dictionary is kept as a property-list dictionary, so a store read from a
// property list keeps whatever the list holds and writes it back unchanged. Lookups
// answer text: a string as it is, an integer in decimal, a real in its shortest decimal
// form, a boolean as "yes" or "no" (what StringToBool reads); any other kind (array,
// dictionary, data, date) answers none, like a missing key, so the caller's default applies.
//
// No lock: a store shared between threads must be serialised by its users.
#include "store/FlatXmlSettings.h"
#include "store/PlistFile.h"

#include <optional>
#include <string>
#include <string_view>

class KepSysProfile {
public:
    // An empty store: no path, no dictionary.
    KepSysProfile() = default;
    // Bound to `fileName` inside `directory`; nothing is read until loadProfile.
    KepSysProfile(std::string_view directory, std::string_view fileName);

    KepSysProfile(KepSysProfile&&) = default;
    KepSysProfile& operator=(KepSysProfile&&) = default;

    const std::string& profileFilePath() const { return m_ProfileFilePath; }
    void setProfilePath(std::string path) { m_ProfileFilePath = std::move(path); }

    // The held dictionary, or null before the first load. Borrowed: the store owns it.
    plist_t dicProfileSetting() const { return m_DicProfileSetting.get(); }
    // Replaces the held dictionary; anything but a dictionary leaves the store without one.
    void setDicProfileSetting(PlistPtr dictionary);

    // The value of `key` as text; none when nothing is loaded, the key is absent or
    // its value is not a scalar.
    std::optional<std::string> getProfilePropertyValueFromKey(std::string_view key) const;
    // Sets `key` in memory only (saveProfile writes the file). A missing value is
    // refused with an Error line; with no dictionary loaded nothing happens.
    void setProfilePropertyKey(std::string_view key, const std::optional<std::string>& value);

    // Reads the file; true when it was read and parsed. A missing file first gets its
    // folder chain repaired; a failed read leaves an empty dictionary.
    bool loadProfile();
    // Writes the whole dictionary as an XML property list, atomically; true when a
    // write was attempted (a failed write is not reported).
    bool saveProfile() const;

private:
    std::string m_ProfileFilePath;  // empty: no file
    PlistPtr m_DicProfileSetting;   // null: nothing loaded yet
};

// True when the path names a flat XML settings document (ends in ".xml", case-sensitive).
bool IsFlatXmlSettingsPath(std::string_view path);

// A property-list dictionary holding the given strings.
PlistPtr PlistDictionaryFromStrings(const FlatSettings& settings);

// The settings dictionary of a property list held in memory (XML or binary); null when
// the bytes are not a property list or its top level is not a dictionary.
PlistPtr SettingsDictionaryFromPlistBytes(const std::string& bytes);

// The text of a scalar property-list value (rules at the top of this file); none otherwise.
std::optional<std::string> PlistValueAsText(plist_t value);
