#include "collect/PrivateWorkFolder.h"

#include "sys/Paths.h"

#include <cstdlib>
#include <filesystem>

std::optional<PrivateWorkFolder> PrivateWorkFolder::create(const std::string& parentFolder) {
    std::string pattern = JoinPath(parentFolder, "logpackager-XXXXXX");
    if (mkdtemp(pattern.data()) == nullptr) return std::nullopt;
    return PrivateWorkFolder(std::move(pattern));
}

PrivateWorkFolder::PrivateWorkFolder(PrivateWorkFolder&& other) noexcept : path_(std::move(other.path_)) {
    other.path_.clear();
}

PrivateWorkFolder& PrivateWorkFolder::operator=(PrivateWorkFolder&& other) noexcept {
    if (this != &other) {
        remove();
        path_ = std::move(other.path_);
        other.path_.clear();
    }
    return *this;
}

PrivateWorkFolder::~PrivateWorkFolder() { remove(); }

void PrivateWorkFolder::remove() {
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    path_.clear();
}
