/*
 * Derives every agent location from a PathEnvironment snapshot. fromProcess fills the snapshot
 * from /proc/self/exe and environment variables, and each accessor builds its path with JoinPath
 * on every call, with no caching. Install folders hang off the executable's grandparent folder,
 * user data off XDG_DATA_HOME or HOME, and machine-wide paths off an optional sysroot.
 * privateTempDir is the one method that touches the filesystem.
 */
#include "Paths.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// An unset variable and one set to the empty string both give the empty string, which the
// accessors treat as absent.
std::string environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

// Cuts at the last slash: "/usr/bin/kep" gives "/usr/bin", "/kep" gives "/", and a name without a
// slash gives ".".
std::string parentOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// lstat does not follow links, so a symlink with the folder's name fails S_ISDIR. The folder must
// also belong to the effective user and grant no group or other permission bits.
bool isPrivateDirectory(const std::string& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) return false;
    return S_ISDIR(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & 077) == 0;
}

} // namespace

std::string JoinPath(std::string_view directory, std::string_view name) {
    std::string joined(directory);
    while (joined.size() > 1 && joined.back() == '/') joined.pop_back();
    std::string_view rest = name;
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    // An empty directory returns the name as given, leading slashes included.
    if (joined.empty()) return std::string(name);
    if (joined != "/") joined += '/';
    joined += rest;
    return joined;
}

Paths::Paths(PathEnvironment environment) : environment_(std::move(environment)) {}

Paths Paths::fromProcess() {
    PathEnvironment environment;
    std::error_code error;
    // On failure the error is swallowed and the path stays empty; prefix() then works out to ".".
    environment.executablePath = std::filesystem::read_symlink("/proc/self/exe", error).string();
    environment.home = environmentValue("HOME");
    environment.xdgDataHome = environmentValue("XDG_DATA_HOME");
    environment.xdgRuntimeDir = environmentValue("XDG_RUNTIME_DIR");
    environment.sysroot = environmentValue("KEPAGENT_SYSROOT");
    return Paths(std::move(environment));
}

// Two parents up: "/usr/bin/kep" gives "/usr".
std::string Paths::prefix() const { return parentOf(parentOf(environment_.executablePath)); }
std::string Paths::binDir() const { return JoinPath(prefix(), "bin"); }
std::string Paths::resourcesDir() const { return JoinPath(prefix(), "share/kepagent"); }
std::string Paths::sdkLibraryDir() const { return JoinPath(prefix(), "lib/kepagent"); }

std::string Paths::userAgentDir() const {
    const std::string dataHome = !environment_.xdgDataHome.empty()
                                     ? environment_.xdgDataHome
                                     : JoinPath(environment_.home, ".local/share");
    return JoinPath(dataHome, "Orvane Systems/KepAgent");
}

std::string Paths::eventLogPath() const { return JoinPath(userAgentDir(), "event.log"); }

std::string Paths::machinePath(std::string_view absolutePath) const {
    if (environment_.sysroot.empty()) return std::string(absolutePath);
    // JoinPath drops the leading slash of the absolute path, so sysroot "/tmp/r" and
    // "/sbin/leasekick" give "/tmp/r/sbin/leasekick".
    return JoinPath(environment_.sysroot, absolutePath);
}

std::string Paths::machineSettingsDir() const { return machinePath("/opt/orvane/zel"); }
std::string Paths::leasekickPath() const { return machinePath("/sbin/leasekick"); }

std::optional<std::string> Paths::privateTempDir() const {
    if (!environment_.xdgRuntimeDir.empty()) {
        const std::string folder = JoinPath(environment_.xdgRuntimeDir, "kepagent");
        // An existing folder is reused only if it passes isPrivateDirectory; any other mkdir
        // failure falls through to mkdtemp.
        if (mkdir(folder.c_str(), 0700) == 0 || (errno == EEXIST && isPrivateDirectory(folder)))
            return folder;
    }
    std::string pattern = JoinPath(std::filesystem::temp_directory_path().string(), "kepagent-XXXXXX");
    // mkdtemp replaces the XXXXXX in place inside the string's buffer and creates the folder with
    // mode 0700.
    if (mkdtemp(pattern.data()) == nullptr) return std::nullopt;
    return pattern;
}
