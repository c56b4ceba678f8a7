#pragma once
// Reading and writing property-list files (libplist), shared by the settings stores
// and the session data store.
#include <plist/plist.h>

#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>

struct PlistDeleter {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

// Parses a property list held in memory, XML or binary. Null when it is neither.
PlistPtr ParsePlist(const std::string& bytes);

// Reads a property-list file, XML or binary. Null when the file cannot be read or parsed.
PlistPtr ReadPlistFile(const std::string& path);

// The XML encoding of a property list.
std::string PlistToXml(plist_t root);

// Writes `bytes` to `path` so that a reader sees the old file or the whole new one,
// never a part: a fresh temporary file in the same folder (created exclusively, never
// through a symbolic link), flushed to disk, then renamed over the path. When `mode`
// is given the new file gets exactly those permission bits. False when any step fails;
// the old file is then untouched.
bool WriteFileAtomically(const std::string& path, const std::string& bytes, std::optional<mode_t> mode = std::nullopt);

// WriteFileAtomically of the XML encoding of `root`.
bool WritePlistFileAtomically(const std::string& path, plist_t root, std::optional<mode_t> mode = std::nullopt);
