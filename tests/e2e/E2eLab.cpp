/*
 * Sets up and inspects one end-to-end case in a temporary folder of its own. The constructor wipes
 * and recreates the folder, and the writer methods lay out scenario, settings, preference and
 * installed-resource files under it. run then writes the case script and hands the folder and
 * script to the netlab script through the shell, with all output captured to lab.out. Afterwards
 * the reader methods load the files the run left there and split them into lines, deciphering the
 * event log line by line. The free helpers search and time those lines, and the destructor removes
 * the folder unless KEP_E2E_KEEP is set.
 */
#include "E2eLab.h"

#include "store/LogLine.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {
// Reads the whole file as bytes; a file that cannot be opened streams nothing and gives an empty
// string, so readers of an absent output get no lines instead of an exception.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Splits on each occurrence of separator and keeps empty pieces in the middle, but the piece after
// the last separator is kept only when non-empty, so a trailing separator adds no empty line:
// "a\n\nb\n" gives "a", "", "b".
std::vector<std::string> SplitLines(const std::string& text, const std::string& separator = "\n") {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find(separator, start)) != std::string::npos; start = end + separator.size())
        lines.push_back(text.substr(start, end - start));
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// Wraps text in single quotes for sh and turns each embedded quote into '\'' (close, escaped
// quote, reopen), so it's becomes 'it'\''s'.
std::string ShellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}
}  // namespace

// The folder name carries the case name and the process id, so differently named cases and
// concurrent test processes get separate folders; whatever an earlier process with the same id
// left there is removed first.
E2eLab::E2eLab(const std::string& name)
    : m_Dir(fs::temp_directory_path() / ("kep-e2e-" + name + "-" + std::to_string(getpid()))) {
    fs::remove_all(m_Dir);
    fs::create_directories(m_Dir);
}

// KEP_E2E_KEEP set to any value, even an empty one, keeps the folder for inspection after the
// case.
E2eLab::~E2eLab() {
    if (!std::getenv("KEP_E2E_KEEP")) fs::remove_all(m_Dir);
}

// relative is taken under the lab folder; missing parent folders are created first and an existing
// file is truncated and overwritten.
void E2eLab::writeFile(const std::string& relative, const std::string& text) const {
    const fs::path path = m_Dir / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Builds the JSON by text: serverName is spliced in as a string, default ports are added only when
// members does not mention a "ports" key, and members is appended as raw JSON members after a
// comma. Returns the full path of the written file.
std::string E2eLab::writeScenario(const std::string& file, const std::string& serverName,
                                  const std::string& members) const {
    std::string text = "{\"serverName\": \"" + serverName + "\"";
    if (members.find("\"ports\"") == std::string::npos)
        text += ", \"ports\": {\"veskUdp\": [8905, 8906], \"http\": [], \"https\": []}";
    if (!members.empty()) text += ", " + members;
    text += "}\n";
    writeFile(file, text);
    return (m_Dir / file).string();
}

// The caller's elements go inside one root element, written to the settings path under the lab's
// sysroot folder.
void E2eLab::machineSettings(const std::string& elements) const {
    writeFile("sysroot/opt/orvane/zel/setting.xml", "<KepAgent>" + elements + "</KepAgent>\n");
}

// The AutoPopup entry always comes first, ahead of the caller's entries; with the default empty
// argument the dictionary holds only that entry.
void E2eLab::userPreferences(const std::string& plistDictEntries) const {
    writeFile("home/.local/share/Orvane Systems/KepAgent/preference.plist",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
              "<key>AutoPopup</key><string>no</string>" +
                  plistDictEntries + "</dict></plist>\n");
}

// Copies the built agent binary into the lab's own prefix/bin, overwriting a copy from an earlier
// call, and writes setting.plist under prefix/share beside it.
void E2eLab::resourceSettings(const std::string& plistDictEntries) const {
    const fs::path bin = m_Dir / "prefix" / "bin";
    fs::create_directories(bin);
    fs::copy_file(fs::path(KEP_BINARY_DIR) / "bin" / "kepagent", bin / "kepagent",
                  fs::copy_options::overwrite_existing);
    writeFile("prefix/share/kepagent/setting.plist",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + plistDictEntries +
                  "</dict></plist>\n");
}

// Writes the script as case.sh, then runs the netlab script with LAB_BIN pointing at the build's
// bin folder and with the lab folder and script path as its two arguments, stdout and stderr both
// going to lab.out. Each piece is shell-quoted because the temporary path may hold spaces or
// quotes.
int E2eLab::run(const std::string& caseScript) const {
    writeFile("case.sh", caseScript + "\n");
    const std::string command = "LAB_BIN=" + ShellQuoted(std::string(KEP_BINARY_DIR) + "/bin") + " " +
                                ShellQuoted(KEP_E2E_NETLAB) + " " + ShellQuoted(m_Dir.string()) + " " +
                                ShellQuoted((m_Dir / "case.sh").string()) + " > " +
                                ShellQuoted((m_Dir / "lab.out").string()) + " 2>&1";
    const int status = std::system(command.c_str());
    // std::system returns a raw wait status: a normal exit gives the script's exit code, while a
    // child ended by a signal gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> E2eLab::agentLines() const { return SplitLines(ReadAll(m_Dir / "agent.out")); }

// The event log ends lines with CRLF; each stored line is deciphered with the default log key, and
// lines that do not decipher are dropped.
std::vector<std::string> E2eLab::logMessages() const {
    const fs::path log = m_Dir / "home/.local/share/Orvane Systems/KepAgent/event.log";
    std::vector<std::string> messages;
    for (const std::string& stored : SplitLines(ReadAll(log), "\r\n")) {
        const DecipheredLine line = DecipherLogLine(stored, KEP_DEFAULT_LOG_KEY);
        if (!line.text) continue;
        // "<time> <n> [DEBUG]: <message> (<file>#<line>):" → "<message>"
        const std::string& text = *line.text;
        const size_t tagEnd = text.find("]: ");
        const size_t sourceTag = text.rfind(" (");
        // When either marker is missing, or the last " (" lies before the message could start, the
        // whole deciphered text is kept. Otherwise the message runs from three characters past "]:
        // " to the last " (": "t 1 [DEBUG]: hello (a.cpp#3):" gives "hello".
        if (tagEnd == std::string::npos || sourceTag == std::string::npos || sourceTag < tagEnd + 3)
            messages.push_back(text);
        else
            messages.push_back(text.substr(tagEnd + 3, sourceTag - tagEnd - 3));
    }
    return messages;
}

// One JSON record per line of the simulator's record file; empty when the file is absent.
std::vector<std::string> E2eLab::recordLines() const { return SplitLines(ReadAll(m_Dir / "gardsim.jsonl")); }

// Joins the three output files with separators for test failure messages; a missing file adds
// nothing between its separators.
std::string E2eLab::labOutput() const {
    return ReadAll(m_Dir / "lab.out") + "\n--- agent ---\n" + ReadAll(m_Dir / "agent.out") + "\n--- gardsim ---\n" +
           ReadAll(m_Dir / "gardsim.out");
}

// A line qualifies only when every fragment occurs in it, and lines keep their order; with an
// empty fragment list every line qualifies.
std::vector<std::string> LinesWith(const std::vector<std::string>& lines, const std::vector<std::string>& fragments) {
    std::vector<std::string> found;
    for (const std::string& line : lines) {
        bool all = true;
        for (const std::string& fragment : fragments) all = all && line.find(fragment) != std::string::npos;
        if (all) found.push_back(line);
    }
    return found;
}

// A negative from counts as 0, so a -1 from an earlier FindLine can be passed on as the start
// without a check.
int FindLine(const std::vector<std::string>& lines, const std::string& fragment, int from) {
    for (int i = std::max(from, 0); i < static_cast<int>(lines.size()); ++i)
        if (lines[static_cast<size_t>(i)].find(fragment) != std::string::npos) return i;
    return -1;
}

double RecordSeconds(const std::string& recordLine) {
    const size_t at = recordLine.find("\"time\":\"");
    if (at == std::string::npos) return -1;
    // Takes up to 24 characters after "time":" and needs at least 23; hours sit at offset 11,
    // minutes at 14, and seconds with fraction in the six characters from 17. For
    // 2024-01-02T03:04:05.678Z that is 3*3600 + 4*60 + 5.678 = 11045.678. The date is ignored, so
    // times past midnight start again from 0.
    const std::string time = recordLine.substr(at + 8, 24);  // 2024-01-02T03:04:05.678Z
    if (time.size() < 23) return -1;
    return std::stoi(time.substr(11, 2)) * 3600.0 + std::stoi(time.substr(14, 2)) * 60.0 + std::stod(time.substr(17, 6));
}
