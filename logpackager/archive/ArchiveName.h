#pragma once
// Rules for the archive's file name and the texts the user sees about it.
#include <optional>
#include <string>
#include <string_view>

inline constexpr std::string_view kDefaultArchiveFileName = "OrvaneSupportReport.zip";

// The alert shown for a name that is not a zip archive.
inline constexpr std::string_view kWrongExtensionMessage = "Please use .zip extension";
inline constexpr std::string_view kWrongExtensionInformation = "Only .zip file is supported by the Zel Agent Log Packager";
inline constexpr std::string_view kWrongExtensionButton = "Ok";

// "<path> \n" prefix of the final window.
inline constexpr std::string_view kArchiveReadyMessage = "Zel Agent logs and support information are available in";

// The last component of a path ("/a/b.zip" → "b.zip"; "b.zip" → "b.zip").
std::string LastPathComponent(std::string_view path);

// The folder part of a path ("/a/b.zip" → "/a"; "/b.zip" → "/"; "b.zip" → ".").
std::string FolderOfPath(std::string_view path);

// The name of the archive's top folder: the file name without ".zip". None when the
// name does not end in ".zip" (case-sensitive: ".ZIP" is refused) or when nothing is
// left in front of the extension.
std::optional<std::string> ArchiveBaseName(std::string_view fileName);

// The final window's text: "<ready message> \n<path>".
std::string ArchiveReadyText(std::string_view archivePath);
