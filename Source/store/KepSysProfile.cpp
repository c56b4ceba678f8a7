/*
 * Loads one settings file into a libplist dictionary, answers lookups as text and writes the
 * dictionary back. loadProfile first rebuilds the folder chain when the file is missing, then
 * readSettingsDictionary picks the flat XML parser or the property-list parser by the path's
 * ending. Either way the store ends up holding a dictionary. Getters and setters work only on that
 * dictionary, and only saveProfile writes it to the file.
 */
#include "KepSysProfile.h"

#include "store/KepLog.h"
#include "sys/Paths.h"

#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Reads in 64 KiB chunks until read returns 0, retrying a read cut short by a signal. An empty
// file gives an empty string, not none; none means the open or a read failed.
std::optional<std::string> readWholeFile(const std::string& path) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return std::nullopt;
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(descriptor, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(descriptor);
            return std::nullopt;
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    ::close(descriptor);
    return bytes;
}

// The folders above the file, shortest first: "/a/b/f.xml" → "/", "/a", "/a/b".
std::vector<std::string> folderPrefixes(const std::string& path) {
    std::vector<std::string> components;
    size_t start = 0;
    // The loop runs while start <= size so the text after the last slash is taken too; a run of
    // slashes adds nothing because an empty slice is skipped, so "a//b" gives "a" and "b".
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        if (slash > start) components.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    if (!components.empty()) components.pop_back(); // the file name

    std::vector<std::string> prefixes;
    std::string prefix;
    // Only an absolute path gets the root as a prefix; an empty path yields no prefixes at all, so
    // the repair does nothing.
    if (!path.empty() && path.front() == '/') {
        prefix = "/";
        prefixes.push_back(prefix);
    }
    for (const std::string& component : components) {
        prefix = prefix.empty() ? component : JoinPath(prefix, component);
        prefixes.push_back(prefix);
    }
    return prefixes;
}

// Makes the folder chain of a missing settings file whole again, one step per folder:
// a missing folder is created (parents are not: the walk reaches them first), a plain
// file standing where a folder belongs is removed. Nothing takes a removed file's
// place in this pass, so the folders below it are made by a later load.
void repairProfileFolders(const std::string& path) {
    for (const std::string& prefix : folderPrefixes(path)) {
        struct stat info {};
        // Any stat failure counts as a missing folder, and the message is logged whatever mkdir
        // returns.
        if (::stat(prefix.c_str(), &info) != 0) {
            ::mkdir(prefix.c_str(), 0777);
            KEP_DEBUG("<loadProfile> The profile path was broken, now fix path: %s", prefix.c_str());
        } else if (S_ISREG(info.st_mode)) {
            ::unlink(prefix.c_str());
            KEP_DEBUG("<loadProfile> The profile path component is a file, now remove it: %s", prefix.c_str());
        }
    }
}

PlistPtr readSettingsDictionary(const std::string& path) {
    const std::optional<std::string> bytes = readWholeFile(path);
    if (!bytes) return nullptr;
    // An empty file reaches the parsers as empty bytes; on the property-list side ParsePlist
    // refuses empty input, so the read fails.
    if (IsFlatXmlSettingsPath(path)) {
        const std::optional<FlatSettings> settings = ParseFlatXmlSettings(*bytes);
        return settings ? PlistDictionaryFromStrings(*settings) : nullptr;
    }
    return SettingsDictionaryFromPlistBytes(*bytes);
}

} // namespace

bool IsFlatXmlSettingsPath(std::string_view path) { return path.ends_with(".xml"); }

PlistPtr PlistDictionaryFromStrings(const FlatSettings& settings) {
    PlistPtr dictionary(plist_new_dict());
    // plist_dict_set_item replaces an existing key, so a key that comes twice keeps its last
    // value.
    for (const auto& [key, value] : settings)
        plist_dict_set_item(dictionary.get(), key.c_str(), plist_new_string(value.c_str()));
    return dictionary;
}

PlistPtr SettingsDictionaryFromPlistBytes(const std::string& bytes) {
    PlistPtr root = ParsePlist(bytes);
    // A top level that parses but is not a dictionary is rejected, and root frees it on return.
    if (root == nullptr || plist_get_node_type(root.get()) != PLIST_DICT) return nullptr;
    return root;
}

std::optional<std::string> PlistValueAsText(plist_t value) {
    if (value == nullptr) return std::nullopt;
    switch (plist_get_node_type(value)) {
    case PLIST_STRING: {
        uint64_t length = 0;
        const char* text = plist_get_string_ptr(value, &length);
        if (text == nullptr) return std::nullopt;
        return std::string(text, length);
    }
    case PLIST_UINT: {
        // This libplist keeps every integer as 64 raw bits; a negative one reads back
        // as its two's complement, so the signed view is the one that round-trips.
        uint64_t raw = 0;
        plist_get_uint_val(value, &raw);
        // Example: -5 is held as 0xFFFFFFFFFFFFFFFB and comes back as "-5".
        return std::to_string(static_cast<int64_t>(raw));
    }
    case PLIST_REAL: {
        double real = 0;
        plist_get_real_val(value, &real);
        char buffer[64];
        // to_chars with no format gives the shortest text that reads back to the same double, so
        // 0.1 gives "0.1"; 64 bytes exceed any double's text.
        const auto written = std::to_chars(buffer, buffer + sizeof buffer, real);
        return std::string(buffer, written.ptr);
    }
    case PLIST_BOOLEAN: {
        uint8_t flag = 0;
        plist_get_bool_val(value, &flag);
        return flag ? "yes" : "no";
    }
    default: return std::nullopt;
    }
}

KepSysProfile::KepSysProfile(std::string_view directory, std::string_view fileName)
    : m_ProfileFilePath(JoinPath(directory, fileName)) {}

void KepSysProfile::setDicProfileSetting(PlistPtr dictionary) {
    // A node of another kind is freed here, so getters see no dictionary and answer none.
    if (dictionary != nullptr && plist_get_node_type(dictionary.get()) != PLIST_DICT) dictionary.reset();
    m_DicProfileSetting = std::move(dictionary);
}

std::optional<std::string> KepSysProfile::getProfilePropertyValueFromKey(std::string_view key) const {
    if (m_DicProfileSetting == nullptr) return std::nullopt;
    // The key is copied because a string_view need not end in NUL; an absent key gives a null
    // item, which PlistValueAsText answers with none.
    return PlistValueAsText(plist_dict_get_item(m_DicProfileSetting.get(), std::string(key).c_str()));
}

void KepSysProfile::setProfilePropertyKey(std::string_view key, const std::optional<std::string>& value) {
    const std::string keyText(key);
    // Checked before the dictionary, so a missing value is logged even when nothing is loaded.
    if (!value) {
        KEP_ERROR("<setProfilePropertyKey> !!! Can NOT set a nil value for %s !!!", keyText.c_str());
        return;
    }
    if (m_DicProfileSetting == nullptr) return;
    // The string replaces whatever node the key held, so a number read from a property list is
    // saved back as a string.
    plist_dict_set_item(m_DicProfileSetting.get(), keyText.c_str(), plist_new_string(value->c_str()));
}

bool KepSysProfile::loadProfile() {
    if (m_ProfileFilePath.empty()) {
        KEP_ERROR("<loadProfile> !!! Can not load the profile because the profile path was not specified !!!");
        return false;
    }
    struct stat info {};
    // The folders are rebuilt, but the file is still missing, so this load returns false and
    // leaves an empty dictionary that saveProfile can write.
    if (::stat(m_ProfileFilePath.c_str(), &info) != 0) repairProfileFolders(m_ProfileFilePath);

    PlistPtr dictionary = readSettingsDictionary(m_ProfileFilePath);
    const bool loaded = dictionary != nullptr;
    // A failed read must not leave stale values behind: the callers' defaults apply.
    m_DicProfileSetting = loaded ? std::move(dictionary) : PlistPtr(plist_new_dict());
    return loaded;
}

bool KepSysProfile::saveProfile() const {
    // After any loadProfile a dictionary is held, even when the load failed, so only a store never
    // loaded or given a null dictionary stops here.
    if (m_ProfileFilePath.empty() || m_DicProfileSetting == nullptr) {
        KEP_ERROR("<saveProfile> !!! Can not save the settings to a profile because the profile path was not "
                  "specified or the setting dictionary does not exist !!!");
        return false;
    }
    WritePlistFileAtomically(m_ProfileFilePath, m_DicProfileSetting.get());
    return true;
}
