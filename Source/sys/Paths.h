#pragma once
// Every file location of the agent is spelled here and nowhere else.
#include <optional>
#include <string>
#include <string_view>

// What the locations are derived from; fromProcess() reads it off the running process,
// tests build it by hand.
struct PathEnvironment {
    std::string executablePath;  // the running program (<prefix>/bin/<name>)
    std::string home;            // $HOME
    std::string xdgDataHome;     // $XDG_DATA_HOME, may be empty
    std::string xdgRuntimeDir;   // $XDG_RUNTIME_DIR, may be empty
    std::string sysroot;         // $KEPAGENT_SYSROOT: prefixes machine-wide paths (tests, demo)
};

class Paths {
public:
    explicit Paths(PathEnvironment environment);
    static Paths fromProcess();

    // Install prefix: the folder above the executable's folder.
    std::string prefix() const;
    std::string resourcesDir() const;  // <prefix>/share/kepagent
    std::string sdkLibraryDir() const; // <prefix>/lib/kepagent
    std::string binDir() const;        // <prefix>/bin

    // The user's agent folder: $XDG_DATA_HOME/Orvane Systems/KepAgent.
    std::string userAgentDir() const;
    std::string eventLogPath() const;  // <user agent folder>/event.log

    // A machine-wide absolute path ("/opt/orvane/zel") under the sysroot, when one is set.
    std::string machinePath(std::string_view absolutePath) const;
    std::string machineSettingsDir() const; // /opt/orvane/zel
    std::string leasekickPath() const;      // /sbin/leasekick

    // A private folder (mode 0700) for temporary files, created on demand:
    // $XDG_RUNTIME_DIR/kepagent, else a fresh mkdtemp folder. None when neither works.
    std::optional<std::string> privateTempDir() const;

    const PathEnvironment& environment() const { return environment_; }

private:
    PathEnvironment environment_;
};

// Joins two path pieces with exactly one "/" between them.
std::string JoinPath(std::string_view directory, std::string_view name);
