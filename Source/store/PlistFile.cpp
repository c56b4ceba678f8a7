/*
 * Wraps libplist parsing and XML output, and replaces a file by writing a temporary sibling and
 * renaming it over the target.
 */
#include "PlistFile.h"

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    // "f.plist" gives ".", "/f.plist" gives "/", "/a/b" gives "/a", so the temporary file lands in
    // the target's own folder, where rename replaces it in one step.
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool writeAll(int descriptor, const std::string& bytes) {
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(descriptor, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        // A write returning 0 counts as failure, so the loop cannot spin forever.
        if (n <= 0) return false;
        written += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

PlistPtr ParsePlist(const std::string& bytes) {
    // libplist takes a 32-bit length, so longer input is refused rather than cut by the cast; root
    // starts null, so a parse that sets nothing yields null.
    if (bytes.empty() || bytes.size() > std::numeric_limits<uint32_t>::max()) return nullptr;
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    return PlistPtr(root);
}

PlistPtr ReadPlistFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return nullptr;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Only bad marks a read error; reaching the end sets eof and fail, which is expected.
    if (in.bad()) return nullptr;
    return ParsePlist(bytes);
}

std::string PlistToXml(plist_t root) {
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root, &xml, &length);
    // An empty result is what WritePlistFileAtomically treats as failure.
    if (xml == nullptr) return {};
    std::string text(xml, length);
    plist_to_xml_free(xml);
    return text;
}

bool WriteFileAtomically(const std::string& path, const std::string& bytes, std::optional<mode_t> mode) {
    std::string temporary = folderOf(path) + "/.kep-XXXXXX";
    // mkstemp creates the file with O_CREAT|O_EXCL, so a planted name or symlink fails it.
    const int descriptor = mkstemp(temporary.data());
    if (descriptor < 0) return false;
    bool ok = writeAll(descriptor, bytes) && ::fsync(descriptor) == 0;
    // The mode is set through the descriptor because mkstemp creates the file with mode 0600.
    if (ok && mode) ok = ::fchmod(descriptor, *mode) == 0;
    // close runs before ok is tested, so the descriptor is closed on every path.
    ok = ::close(descriptor) == 0 && ok;
    // rename replaces a symlink at the target itself, never the file it points to.
    if (ok) ok = ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(temporary.c_str());
    return ok;
}

bool WritePlistFileAtomically(const std::string& path, plist_t root, std::optional<mode_t> mode) {
    if (root == nullptr) return false;
    const std::string xml = PlistToXml(root);
    if (xml.empty()) return false;
    return WriteFileAtomically(path, xml, mode);
}
