/*
 * Pure string helpers: they split paths at the last "/", check the ".zip" ending and build the
 * final message, and never touch the file system.
 */
#include "archive/ArchiveName.h"

std::string LastPathComponent(std::string_view path) {
    const auto slash = path.find_last_of('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string FolderOfPath(std::string_view path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string_view::npos) return ".";
    if (slash == 0) return "/";
    return std::string(path.substr(0, slash));
}

std::optional<std::string> ArchiveBaseName(std::string_view fileName) {
    constexpr std::string_view extension = ".zip";
    // "<=" refuses a bare ".zip", which would leave an empty folder name. "a.zip" gives "a".
    if (fileName.size() <= extension.size() || !fileName.ends_with(extension)) return std::nullopt;
    return std::string(fileName.substr(0, fileName.size() - extension.size()));
}

std::string ArchiveReadyText(std::string_view archivePath) {
    std::string text(kArchiveReadyMessage);
    // The space before the newline matches the header's "<ready message> \n<path>" format.
    text += " \n";
    text += archivePath;
    return text;
}
