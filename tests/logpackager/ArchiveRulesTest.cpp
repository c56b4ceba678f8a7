// The packager's pure rules: names, crash-report selection, texts, limits, command line.
#include "archive/ApportReport.h"
#include "archive/ArchiveName.h"
#include "archive/ArchiveSources.h"
#include "archive/CommandLine.h"
#include "archive/CrashReports.h"
#include "archive/ReportTexts.h"

#include <gtest/gtest.h>

#include <algorithm>

// The ".zip" ending is matched case-sensitively and must come last, and at least one character
// must stay in front of it; inner dots stay in the base, so "a.b.zip" gives "a.b".
TEST(PackagerArchiveName, OnlyALowerCaseZipEndingWithANameInFrontIsAccepted) {
    const struct {
        const char* fileName;
        std::optional<std::string> base;
    } cases[] = {
        {"OrvaneSupportReport.zip", "OrvaneSupportReport"},
        {"a.b.zip", "a.b"},
        {"report.ZIP", std::nullopt},
        {"report.Zip", std::nullopt},
        {"report.zip.txt", std::nullopt},
        {"report", std::nullopt},
        {".zip", std::nullopt}, // nothing left to name the archive's folder
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ArchiveBaseName(c.fileName), c.base) << c.fileName;
}

// A path ending in "/" has an empty last component, a bare file name lives in ".", and a file
// directly under the root keeps "/" as its folder; the ready text puts the full path on a line of
// its own.
TEST(PackagerArchiveName, PathPiecesAndTheFinalText) {
    EXPECT_EQ(LastPathComponent("/home/ann/Desktop/r.zip"), "r.zip");
    EXPECT_EQ(LastPathComponent("r.zip"), "r.zip");
    EXPECT_EQ(LastPathComponent("/home/ann/"), "");
    EXPECT_EQ(FolderOfPath("/home/ann/r.zip"), "/home/ann");
    EXPECT_EQ(FolderOfPath("/r.zip"), "/");
    EXPECT_EQ(FolderOfPath("r.zip"), ".");
    EXPECT_EQ(ArchiveReadyText("/d/r.zip"), "Zel Agent logs and support information are available in \n/d/r.zip");
}

// Ownership depends on an exact program name: near-misses such as "notkepagent" or "kepagentd",
// other endings such as ".upload", and a name without its user-id field all have no owner; the
// kind must match the name's shape too, since an Apport-style name judged as a coredump is not
// owned.
TEST(PackagerCrashReports, OwnersFollowTheProgramNotThePrefix) {
    const struct {
        const char* name;
        CrashReportKind kind;
        CrashOwner owner;
    } cases[] = {
        {"_usr_bin_kepagent.1000.crash", CrashReportKind::Apport, CrashOwner::Agent},
        {"_opt_kep_bin_kepagent.0.crash", CrashReportKind::Apport, CrashOwner::Agent},
        {"_usr_bin_kepagent-logpackager.1000.crash", CrashReportKind::Apport, CrashOwner::Packager},
        {"_usr_bin_kepagent.1000.uploaded", CrashReportKind::Apport, CrashOwner::None},
        {"_usr_bin_kepagent.1000.upload", CrashReportKind::Apport, CrashOwner::None},
        {"_usr_bin_notkepagent.1000.crash", CrashReportKind::Apport, CrashOwner::None},
        {"_usr_bin_kepagentd.1000.crash", CrashReportKind::Apport, CrashOwner::None},
        {"_usr_bin_kepagent.crash", CrashReportKind::Apport, CrashOwner::None},
        {"core.kepagent.1000.0f1e.4242.1700000000000000.zst", CrashReportKind::Coredump, CrashOwner::Agent},
        {"core.kepagent-logpac.1000.0f1e.77.1700000000000000.zst", CrashReportKind::Coredump, CrashOwner::Packager},
        {"core.kepagentx.1000.0f1e.77.1700000000000000.zst", CrashReportKind::Coredump, CrashOwner::None},
        {"core.kepagent", CrashReportKind::Coredump, CrashOwner::None},
        {"_usr_bin_kepagent.1000.crash", CrashReportKind::Coredump, CrashOwner::None},
    };
    for (const auto& c : cases) EXPECT_EQ(OwnerOf({c.name, 0, c.kind}), c.owner) << c.name;
}

namespace {

// `count` agent reports and `packagerCount` packager reports, report i modified at time i.
std::vector<CrashReport> reports(int agentCount, int packagerCount) {
    // Agent report i is modified at time i and packager report i at 100 + i, plus one unrelated
    // bash report at 500 that is the newest but must never be selected.
    std::vector<CrashReport> all;
    for (int i = 0; i < agentCount; ++i)
        all.push_back({"core.kepagent.1000.b." + std::to_string(i) + ".0", i, CrashReportKind::Coredump});
    for (int i = 0; i < packagerCount; ++i)
        all.push_back({"core.kepagent-logpac.1000.b." + std::to_string(i) + ".0", 100 + i, CrashReportKind::Coredump});
    all.push_back({"core.bash.1000.b.1.0", 500, CrashReportKind::Coredump});
    // Reversing the list means a pass can only come from sorting by modification time, not from
    // the input order.
    std::reverse(all.begin(), all.end()); // the folder's order is not the time order
    return all;
}

// Keeps only the modification times, so each expectation is a short list of numbers.
std::vector<std::int64_t> times(const std::vector<CrashReport>& selected) {
    std::vector<std::int64_t> result;
    for (const CrashReport& report : selected) result.push_back(report.modified);
    return result;
}

} // namespace

// Each owner is handled separately: fewer than three reports are all kept, otherwise only the two
// newest. For example, {5, 2} keeps agents 4 and 3, then both packager reports as 101 and 100; {2,
// 4} keeps agents 1 and 0, then packagers 103 and 102.
TEST(PackagerCrashReports, FewerThanThreeAreAllKeptThreeOrMoreKeepTheTwoNewest) {
    const struct {
        int agents;
        int packagers;
        std::vector<std::int64_t> kept; // agent reports first, newest first
    } cases[] = {
        {0, 0, {}},
        {1, 0, {0}},
        {2, 0, {1, 0}},
        {3, 0, {2, 1}},
        {5, 0, {4, 3}},
        {0, 1, {100}},
        {0, 2, {101, 100}},
        {0, 3, {102, 101}},
        {5, 2, {4, 3, 101, 100}},
        {2, 4, {1, 0, 103, 102}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(times(SelectCrashReports(reports(c.agents, c.packagers))), c.kept)
            << c.agents << " agent, " << c.packagers << " packager reports";
}

TEST(PackagerReportTexts, OSInfoHasTheFourLinesAndNotKnownWithoutAMarker) {
    EXPECT_EQ(OSInfoText({12, 5, 0, "MAC_OS_64_12_5", "30"}),
              "Version - 2.12.5.0\n\tMAC_OS_64_12_5\nBuild Number - 0\nArchitecture - 30");
    EXPECT_EQ(OSInfoText({6, 1, 7, "MAC_OS_6_1", std::nullopt}),
              "Version - 2.6.1.7\n\tMAC_OS_6_1\nBuild Number - 7\nArchitecture - Not known");
}

// Only lines containing upper-case "TYPE" anywhere, in the name or in the value, are kept, and
// they are sorted; "type=lower", HOME and SECRET are dropped. Then come a blank line and the five
// values in order, with "Home -" using a dash where the others use "=", and the labels stay even
// when the values are empty.
TEST(PackagerReportTexts, EnvironmentKeepsTheTypeLinesSortedThenTheFiveValues) {
    const std::string text = EnvironmentVariablesText(
        {"XDG_SESSION_TYPE=wayland", "HOME=/home/ann", "LC_CTYPE=C.UTF-8", "SECRET=x", "NOTE=TYPEWRITER", "type=lower"},
        {"/home/ann", "ws1", "ann", "ann", "/usr/bin:/bin"});
    EXPECT_EQ(text, "LC_CTYPE=C.UTF-8\nNOTE=TYPEWRITER\nXDG_SESSION_TYPE=wayland\n"
                    "\nHome - /home/ann\nHostname = ws1\nLogname = ann\nUser = ann\nPath = /usr/bin:/bin");
    EXPECT_EQ(EnvironmentVariablesText({}, {}), "\nHome - \nHostname = \nLogname = \nUser = \nPath = ");
}

// The limit defaults to 2000 characters and a second argument overrides it: 2001 two-byte
// characters are cut to 2000 characters, which is 4000 bytes.
TEST(PackagerReportTexts, DescriptionIsCutAtTwoThousandCharactersNeverInsideOne) {
    EXPECT_EQ(CutDescription(std::string(2500, 'a')), std::string(2000, 'a'));
    EXPECT_EQ(CutDescription(std::string(2000, 'a')), std::string(2000, 'a'));
    EXPECT_EQ(CutDescription(""), "");
    // "é" is two bytes and "€" three: characters are counted, not bytes.
    std::string accented;
    for (int i = 0; i < 2001; ++i) accented += "é";
    const std::string cut = CutDescription(accented);
    EXPECT_EQ(cut.size(), 4000u);
    EXPECT_EQ(CutDescription("a€b", 2), "a€");
    // A stray byte counts as one character and is not glued to its neighbour.
    EXPECT_EQ(CutDescription("\xC3" "ab", 2), "\xC3" "a");
}

// The limit counts bytes from the end. The first text is 14 bytes, so a limit of 8 starts at byte
// 6, inside "two", and that partial line is dropped; a limit of 10 starts at byte 4, right after a
// newline. With startsMidStream the first line is dropped even when everything fits.
TEST(PackagerReportTexts, TailKeepsWholeLinesWithinTheLimit) {
    const struct {
        std::string_view text;
        size_t limit;
        bool startsMidStream;
        std::string_view tail;
    } cases[] = {
        {"one\ntwo\nthree\n", 100, false, "one\ntwo\nthree\n"},
        {"one\ntwo\nthree\n", 8, false, "three\n"},      // the cut falls inside "two": it goes
        {"one\ntwo\nthree\n", 10, false, "two\nthree\n"}, // the cut falls right after a newline
        {"one\ntwo\nthree\n", 3, false, ""},             // not even one whole line fits
        {"one\ntwo\n", 100, true, "two\n"},              // the first line may be partial
        {"", 10, false, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WholeLinesTail(c.text, c.limit, c.startsMidStream), c.tail) << c.text << " / " << c.limit;
}

// An empty answer and the journal's "-- No entries --" line both count as no entries.
TEST(PackagerReportTexts, AnEmptyJournalAnswerSendsUsToTheLogFiles) {
    EXPECT_FALSE(JournalHasEntries(""));
    EXPECT_FALSE(JournalHasEntries("-- No entries --\n"));
    EXPECT_TRUE(JournalHasEntries("Jan 01 00:00:00 vm kernel: Linux version 6.1\n"));
}

// The filter keeps state between lines: a base64 field becomes one note line and its indented
// continuation lines are dropped, while the continuation lines of a text field such as ProcMaps
// are kept. Lines must therefore go through one filter in report order.
TEST(PackagerApportReport, BinaryFieldsAreReplacedTextFieldsKept) {
    const std::vector<std::string> report = {
        "ProblemType: Crash",
        "CoreDump: base64",
        " H4sICAAAAAAC/0NvcmVEdW1wAA==",
        " c2VjcmV0LXBhc3N3b3Jk",
        "ExecutablePath: /usr/bin/kepagent",
        "ProcMaps:",
        " 55d0-55d1 r--p 00000000 08:01 1 /usr/bin/kepagent",
        "UserGroups: N/A",
    };
    ApportTextFilter filter;
    std::vector<std::string> kept;
    for (const std::string& line : report) {
        switch (filter.judge(line)) {
        case ApportTextFilter::Verdict::Keep: kept.push_back(line); break;
        case ApportTextFilter::Verdict::ReplaceWithNote: kept.push_back(ApportTextFilter::noteFor(line)); break;
        case ApportTextFilter::Verdict::Drop: break;
        }
    }
    const std::vector<std::string> expected = {
        "ProblemType: Crash",
        "CoreDump: (left out of the support archive)",
        "ExecutablePath: /usr/bin/kepagent",
        "ProcMaps:",
        " 55d0-55d1 r--p 00000000 08:01 1 /usr/bin/kepagent",
        "UserGroups: N/A",
    };
    EXPECT_EQ(kept, expected);
}

// Without "--cli" any other arguments leave the wizard mode. An empty description is accepted, and
// a missing output leaves outputPath unset.
TEST(PackagerCommandLine, WizardByDefaultCliWithItsTwoOptions) {
    EXPECT_EQ(ParsePackagerCommandLine({}).mode, PackagerMode::Wizard);
    EXPECT_EQ(ParsePackagerCommandLine({"-platform", "offscreen"}).mode, PackagerMode::Wizard);
    EXPECT_EQ(ParsePackagerCommandLine({"--cli", "--help"}).mode, PackagerMode::Help);

    const auto full = ParsePackagerCommandLine({"--cli", "--output", "/x/r.zip", "--description", ""});
    EXPECT_EQ(full.mode, PackagerMode::Cli);
    EXPECT_EQ(full.error, "");
    EXPECT_EQ(full.outputPath, "/x/r.zip");
    EXPECT_EQ(full.description, "");

    const auto bare = ParsePackagerCommandLine({"--cli"});
    EXPECT_EQ(bare.error, "");
    EXPECT_FALSE(bare.outputPath.has_value());

    // Each of these stays in Cli mode with an error: a missing or empty output value, a repeated
    // option, an unknown option, or a stray word.
    for (const std::vector<std::string>& refused : std::vector<std::vector<std::string>>{
             {"--cli", "--output"},
             {"--cli", "--output", ""},
             {"--cli", "--output", "a.zip", "--output", "b.zip"},
             {"--cli", "--description", "a", "--description", "b"},
             {"--cli", "--verbose"},
             {"--cli", "extra"},
         }) {
        const auto parsed = ParsePackagerCommandLine(refused);
        EXPECT_EQ(parsed.mode, PackagerMode::Cli);
        EXPECT_NE(parsed.error, "") << refused.back();
    }
}
