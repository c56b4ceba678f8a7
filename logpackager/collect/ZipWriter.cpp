/*
 * Streams a staged folder into a new zip file with libarchive. WriteFolderAsZip creates the file
 * exclusively with owner-only permissions and opens a zip writer on it. ZipOutput adds an entry
 * for the root folder, then addTree walks the children in sorted order and recurses into
 * sub-folders. Entries keep the source's permission bits and modification time. Links and special
 * files are skipped, and files that vanish or cannot be opened are left out without failing the
 * archive. A failed header or data write stops the walk, and the caller then deletes the partial
 * file.
 */
#include "collect/ZipWriter.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct ArchiveCloser {
    // archive_write_free also closes a writer that is still open, so an early exit still releases
    // it.
    void operator()(archive* writer) const { archive_write_free(writer); }
};
struct EntryFreer {
    void operator()(archive_entry* entry) const { archive_entry_free(entry); }
};

class ZipOutput {
public:
    explicit ZipOutput(archive* writer) : writer_(writer) {}

    bool addFolder(const fs::path& source, const std::string& entryName) {
        struct stat info {};
        // A folder removed during the walk is skipped rather than failing the archive.
        if (lstat(source.c_str(), &info) != 0) return true; // vanished: nothing to add
        // The trailing slash marks the entry as a directory in the zip.
        auto entry = newEntry(entryName + "/", info, AE_IFDIR);
        archive_entry_set_size(entry.get(), 0);
        return archive_write_header(writer_, entry.get()) == ARCHIVE_OK;
    }

    bool addFile(const fs::path& source, const std::string& entryName) {
        // With O_NOFOLLOW, open fails on a symbolic link, so a link swapped in after the check in
        // addTree is skipped like an unreadable file.
        const int fd = open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) return true; // unreadable files are left out, like missing ones
        struct stat info {};
        bool written = false;
        // fstat checks the file that was actually opened, not the path, so anything other than a
        // regular file is left out here too.
        if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
            auto entry = newEntry(entryName, info, AE_IFREG);
            archive_entry_set_size(entry.get(), info.st_size);
            written = archive_write_header(writer_, entry.get()) == ARCHIVE_OK && copyData(fd);
        } else {
            written = true;
        }
        close(fd);
        return written;
    }

private:
    std::unique_ptr<archive_entry, EntryFreer> newEntry(const std::string& name, const struct stat& info,
                                                        unsigned int type) {
        std::unique_ptr<archive_entry, EntryFreer> entry(archive_entry_new());
        archive_entry_set_pathname(entry.get(), name.c_str());
        archive_entry_set_filetype(entry.get(), type);
        // The mask 07777 keeps the permission, setuid, setgid and sticky bits and drops the
        // file-type bits.
        archive_entry_set_perm(entry.get(), info.st_mode & 07777);
        archive_entry_set_mtime(entry.get(), info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
        return entry;
    }

    bool copyData(int fd) {
        std::vector<char> buffer(64 * 1024);
        while (true) {
            const ssize_t got = read(fd, buffer.data(), buffer.size());
            if (got == 0) return true;
            if (got < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            // archive_write_data returns the number of bytes written or a negative error; anything
            // other than the full chunk counts as failure.
            if (archive_write_data(writer_, buffer.data(), static_cast<size_t>(got)) != got) return false;
        }
    }

    archive* writer_;
};

std::vector<fs::path> sortedChildren(const fs::path& folder) {
    std::vector<fs::path> children;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        children.push_back(it->path());
    // Sorting gives name order independent of the order the directory listing returns. A listing
    // error leaves the list partial without reporting it.
    std::sort(children.begin(), children.end());
    return children;
}

bool addTree(ZipOutput& output, const fs::path& folder, const std::string& entryPrefix) {
    for (const fs::path& child : sortedChildren(folder)) {
        // For example, prefix "report" and child "logs" give the entry name "report/logs".
        const std::string entryName = entryPrefix + "/" + child.filename().string();
        std::error_code error;
        const fs::file_status status = fs::symlink_status(child, error);
        // symlink_status keeps links to folders from being followed. Anything that is neither a
        // folder nor a regular file is skipped.
        if (fs::is_directory(status)) {
            if (!output.addFolder(child, entryName) || !addTree(output, child, entryName)) return false;
        } else if (fs::is_regular_file(status)) {
            if (!output.addFile(child, entryName)) return false;
        }
    }
    return true;
}

} // namespace

bool WriteFolderAsZip(const std::string& folder, const std::string& entryRoot, const std::string& zipPath,
                      std::string* error) {
    const auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    // O_CREAT with O_EXCL fails if anything already exists at zipPath, including a symbolic link.
    const int fd = open(zipPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return fail(zipPath + ": " + std::strerror(errno));

    bool complete = false;
    std::string why;
    {
        std::unique_ptr<archive, ArchiveCloser> writer(archive_write_new());
        archive_write_set_bytes_in_last_block(writer.get(), 1); // no padding after the central directory
        if (archive_write_set_format_zip(writer.get()) != ARCHIVE_OK ||
            archive_write_open_fd(writer.get(), fd) != ARCHIVE_OK) {
            why = archive_error_string(writer.get()) ? archive_error_string(writer.get()) : "cannot start the zip";
        } else {
            ZipOutput output(writer.get());
            complete = output.addFolder(folder, entryRoot) && addTree(output, folder, entryRoot);
            // close runs even after a failed walk and writes the zip's central directory; putting
            // it first keeps && from skipping it.
            complete = archive_write_close(writer.get()) == ARCHIVE_OK && complete;
            if (!complete)
                why = archive_error_string(writer.get()) ? archive_error_string(writer.get()) : "cannot write the zip";
        }
    }
    // The inner block has ended, so the writer is freed before the descriptor is closed. A failing
    // close also counts as a failed archive.
    complete = close(fd) == 0 && complete;
    if (!complete) {
        // Removes the incomplete file so that no partial zip is left at zipPath.
        unlink(zipPath.c_str());
        return fail(why.empty() ? zipPath + ": cannot write" : why);
    }
    return true;
}
