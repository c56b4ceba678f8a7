#pragma once
// One end-to-end case: a work folder, the scenario and settings written into it, the
// case script run inside netlab.sh, and what came out (the agent's status lines, its
// decoded event log, gardsim's record).
#include <filesystem>
#include <string>
#include <vector>

class E2eLab {
public:
    explicit E2eLab(const std::string& name);
    ~E2eLab();

    const std::filesystem::path& dir() const { return m_Dir; }
    void writeFile(const std::string& relative, const std::string& text) const;

    // A scenario for gardsim: the given JSON members are added to a minimal server named
    // `serverName`, listening for Vesk only (no HTTP/HTTPS) unless `members` sets "ports".
    std::string writeScenario(const std::string& file, const std::string& serverName, const std::string& members) const;
    // The machine's /opt/orvane/zel/setting.xml (flat XML members, "<Key>value</Key>...").
    void machineSettings(const std::string& elements) const;
    // The user's preference.plist with AutoPopup off (no login view in these cases), and
    // the given plist dictionary entries.
    void userPreferences(const std::string& plistDictEntries = "") const;
    // The installed setting.plist: the agent then runs from a prefix of its own.
    void resourceSettings(const std::string& plistDictEntries) const;

    // Runs the case script (bash, with the netlab functions); returns its exit status.
    int run(const std::string& caseScript) const;

    std::vector<std::string> agentLines() const;   // the headless shell's lines
    std::vector<std::string> logMessages() const;  // decoded event-log messages
    std::vector<std::string> recordLines() const;  // gardsim's JSON lines
    std::string labOutput() const;                 // for failure messages

private:
    std::filesystem::path m_Dir;
};

// Lines containing every one of the fragments.
std::vector<std::string> LinesWith(const std::vector<std::string>& lines, const std::vector<std::string>& fragments);
// Index of the first line at or after `from` containing the fragment; -1 when none.
int FindLine(const std::vector<std::string>& lines, const std::string& fragment, int from = 0);
// Seconds of a record line's "time" (ISO 8601, UTC), within the day.
double RecordSeconds(const std::string& recordLine);
