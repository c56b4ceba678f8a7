#pragma once
// Writes a folder as a zip archive (libarchive).
#include <string>

// Zips every folder and regular file below `folder`, in name order, as
// "<entryRoot>/<relative path>", into a new file at `zipPath` created with mode 0600
// (it must not exist yet). False when the archive could not be written; `error` then
// says why and the partial file is removed.
bool WriteFolderAsZip(const std::string& folder, const std::string& entryRoot, const std::string& zipPath,
                      std::string* error);
