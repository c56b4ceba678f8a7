#pragma once
// A throw-away machine for the packager: a home folder with the agent's files, a sysroot
// with machine settings, os-release, crash reports and stand-in programs, and a private
// runtime folder. Plus the means to run a program in it and to read a zip back.
#include "sys/Paths.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class PackagerFixture {
public:
    PackagerFixture();
    ~PackagerFixture();
    PackagerFixture(const PackagerFixture&) = delete;
    PackagerFixture& operator=(const PackagerFixture&) = delete;

    std::string root, home, userAgentDir, sysroot, runtimeDir, prefix;

    // Writes a file (creating its folders) and returns its path.
    std::string write(const std::string& path, const std::string& contents);
    // A /bin/sh script at <sysroot>/usr/bin/<name> that prints "<name> <arguments>".
    void fakeProgram(const std::string& name);
    // Sets a file's modification time (seconds since the epoch).
    static void setModified(const std::string& path, std::int64_t seconds);

    // The agent's files and machine settings every scenario shares (no preference.plist).
    void addAgentFiles();

    // Paths as a process started with this fixture's environment would see them.
    Paths paths() const;
};

struct ProgramRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs a program with exactly `environment` ("NAME=value"), no shell.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::vector<std::string>& environment, const std::string& scratchFolder);

// Every entry of a zip, in archive order: name → contents ("" for folders, named "x/").
struct ZipContents {
    std::vector<std::string> names;
    std::map<std::string, std::string> files;
    std::map<std::string, unsigned> modes;
};
ZipContents ReadZip(const std::string& path);

std::vector<std::string> ListFolder(const std::string& folder);
