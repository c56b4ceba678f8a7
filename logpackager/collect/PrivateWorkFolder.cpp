/*
 * Owns a folder made by mkdtemp and removes it with its contents on destruction or reassignment,
 * together with its parent when that was marked disposable. Moving hands over ownership and
 * empties the source's paths, so each folder is removed only once.
 */
#include "collect/PrivateWorkFolder.h"

#include "sys/Paths.h"

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

std::optional<PrivateWorkFolder> PrivateWorkFolder::create(const std::string& parentFolder, bool disposableParent) {
    std::string pattern = JoinPath(parentFolder, "logpackager-XXXXXX");
    // mkdtemp replaces the "XXXXXX" inside pattern in place, so pattern then holds the real folder
    // path.
    if (mkdtemp(pattern.data()) == nullptr) return std::nullopt;
    return PrivateWorkFolder(std::move(pattern), disposableParent ? parentFolder : std::string());
}

PrivateWorkFolder::PrivateWorkFolder(PrivateWorkFolder&& other) noexcept
    : path_(std::move(other.path_)), disposableParent_(std::move(other.disposableParent_)) {
    other.path_.clear();
    other.disposableParent_.clear();
}

PrivateWorkFolder& PrivateWorkFolder::operator=(PrivateWorkFolder&& other) noexcept {
    if (this != &other) {
        // The folder this object already owns is removed before it takes over the other one.
        remove();
        path_ = std::move(other.path_);
        disposableParent_ = std::move(other.disposableParent_);
        other.path_.clear();
        other.disposableParent_.clear();
    }
    return *this;
}

PrivateWorkFolder::~PrivateWorkFolder() { remove(); }

void PrivateWorkFolder::remove() {
    if (path_.empty()) return;
    std::error_code ignored;
    // Errors are ignored, and path_ is cleared either way, so a second call does nothing.
    std::filesystem::remove_all(path_, ignored);
    path_.clear();
    if (!disposableParent_.empty()) rmdir(disposableParent_.c_str()); // only succeeds when empty
    disposableParent_.clear();
}
