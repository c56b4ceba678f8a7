// The session store on real files: expiry, identity, order, corrupt and hostile files,
// the shared mode and two processes writing at once.
#include "store/PlistFile.h"
#include "store/SessionDataManager.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Current wall-clock seconds since the Unix epoch go onto the store's session time scale, then
// move back by hours times 3600. For example, 49 hours is 176400 seconds earlier and 47.9 hours is
// 172440 seconds earlier.
std::string sessionTimeHoursAgo(double hours) {
    const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    return FormatSessionTime(SessionTimeFromUnixTime(now) - hours * 3600.0);
}

// Only the gard address, user key and time vary. The other fields are fixed, among them layer "2"
// and user name "alice".
SessionEntry entry(std::string gard, std::optional<std::string> time, std::string userKey = "key") {
    return SessionEntry{std::move(gard), std::move(userKey), std::string("02:00:00:00:00:01"), std::string("2"),
                        std::string("alice"), std::string("NO"), std::move(time)};
}

class SessionDataManagerTest : public ::testing::Test {
protected:
    // Every test gets its own mkdtemp directory and session file, deleted in TearDown, so no test
    // sees another's file.
    void SetUp() override {
        // mkdtemp rewrites the XXXXXX in place, which needs a writable array rather than a string
        // literal.
        char pattern[] = "/tmp/kep-session-XXXXXX";
        folder_ = ::mkdtemp(pattern);
        path_ = (folder_ / "ZelAgentConnectionData.plist").string();
    }
    void TearDown() override { fs::remove_all(folder_); }

    // Binary mode with truncation puts the exact bytes on disk, so corrupt contents reach the
    // reader unchanged.
    void writeRaw(const std::string& bytes) { std::ofstream(path_, std::ios::binary) << bytes; }

    // The file as it stands: its records in file order.
    std::vector<SessionEntry> fileEntries() const {
        // Reads the disk directly, independent of any manager, so checks see what was written
        // rather than what is in memory.
        const PlistPtr root = ReadPlistFile(path_);
        auto entries = SessionList::entriesFromPlist(root.get());
        EXPECT_TRUE(entries) << "the file is not a property-list array";
        return entries.value_or(std::vector<SessionEntry>{});
    }

    // Writes `entries` as the file, in the given order.
    void writeEntries(const std::vector<SessionEntry>& entries) {
        // Goes through SessionList and the atomic writer, bypassing the manager's expiry and
        // sorting, so a test can plant records in any order.
        SessionList list;
        list.setList(entries);
        const PlistPtr array(list.toPlistArray());
        ASSERT_TRUE(WritePlistFileAtomically(path_, array.get()));
    }

    static std::vector<std::string> gards(const std::vector<SessionEntry>& entries) {
        std::vector<std::string> result;
        // Absent addresses show as "(none)" so the comparisons still line up by position.
        for (const auto& e : entries) result.push_back(e.Gard_Address.value_or("(none)"));
        return result;
    }

    fs::path folder_;
    std::string path_;
};

TEST_F(SessionDataManagerTest, ConstructionDropsExpiredAndAddresslessRecordsAndRewritesTheFile) {
    // Between them: fresh (1 h), two past the window (49 h, 100 h), a time text that is not a
    // date, an empty address, and one just inside the window (47.9 h).
    writeEntries({entry("fresh", sessionTimeHoursAgo(1)), entry("old1", sessionTimeHoursAgo(49)),
                  entry("old2", sessionTimeHoursAgo(100)), entry("undated", std::string("tomorrow")),
                  entry("", sessionTimeHoursAgo(1)), entry("edge", sessionTimeHoursAgo(47.9))});
    // Constructing the manager alone loads, filters, sorts and rewrites the file.
    SessionDataManager manager(path_);
    EXPECT_TRUE(manager.createdSuccessfully());
    // The file was rewritten without them, newest first by the time texts (a letter
    // orders after digits), and the list in memory took the same order.
    EXPECT_EQ(gards(fileEntries()), (std::vector<std::string>{"undated", "fresh", "edge"}));
    EXPECT_EQ(manager.retrieveSessionDataGardArray(), (std::vector<std::string>{"undated", "fresh", "edge"}));
}

TEST_F(SessionDataManagerTest, IdentityIgnoresCaseAndSavingReplacesInPlace) {
    {
        SessionDataManager manager(path_);
        ASSERT_TRUE(manager.SaveSessionData(entry("Gard.Example", sessionTimeHoursAgo(2), "first")));
        ASSERT_TRUE(manager.SaveSessionData(entry("10.0.0.5", sessionTimeHoursAgo(1), "other")));
    }
    SessionDataManager manager(path_);
    EXPECT_EQ(manager.RetrieveSessionDataUserKey("GARD.EXAMPLE"), "first");
    EXPECT_EQ(manager.RetrieveSessionDataLayer("gard.example"), "2");
    EXPECT_EQ(manager.RetrieveSessionDataUserKey("10.0.0.6"), std::nullopt);
    EXPECT_FALSE(manager.RetrieveSessionDataEntry("nowhere"));

    // A differently cased address replaces the record: the count stays 2, and a fresh manager
    // reads "second", so the save reached the file.
    ASSERT_TRUE(manager.SaveSessionData(entry("gard.EXAMPLE", sessionTimeHoursAgo(3), "second")));
    EXPECT_EQ(manager.numberOfEntries(), 2u);
    EXPECT_EQ(SessionDataManager(path_).RetrieveSessionDataUserKey("Gard.Example"), "second");

    // Reading a file that names one server twice keeps the later record at the first place.
    writeEntries({entry("a", sessionTimeHoursAgo(1), "old"), entry("b", sessionTimeHoursAgo(2)),
                  entry("A", sessionTimeHoursAgo(3), "new")});
    // "a", "b", "A" load as "A", "b": the later record takes the earlier one's position.
    SessionDataManager reread(path_);
    EXPECT_EQ(gards(reread.sessionList().sessionList()), (std::vector<std::string>{"A", "b"}));
    EXPECT_EQ(reread.RetrieveSessionDataUserKey("a"), "new");
}

TEST_F(SessionDataManagerTest, RecordsAreWrittenNewestFirstWithEveryKey) {
    SessionDataManager manager(path_);
    SessionEntry noUser = entry("middle", sessionTimeHoursAgo(2));
    noUser.user_name.reset();
    // Saved in the order 2 h, 3 h, 1 h, the records must still land newest first on disk.
    ASSERT_TRUE(manager.SaveSessionData(noUser));
    ASSERT_TRUE(manager.SaveSessionData(entry("oldest", sessionTimeHoursAgo(3))));
    ASSERT_TRUE(manager.SaveSessionData(entry("newest", sessionTimeHoursAgo(1))));
    const auto written = fileEntries();
    EXPECT_EQ(gards(written), (std::vector<std::string>{"newest", "middle", "oldest"}));
    EXPECT_EQ(written[1].user_name, ""); // written as an empty string, not left out

    const PlistPtr root = ReadPlistFile(path_);
    plist_t first = plist_array_get_item(root.get(), 0);
    // Seven keys, one per field of the entry, show each field is written even when empty.
    EXPECT_EQ(plist_dict_get_size(first), 7u);
}

TEST_F(SessionDataManagerTest, LayerListAndPurge) {
    SessionDataManager manager(path_);
    ASSERT_TRUE(manager.SaveSessionData(entry("l2", sessionTimeHoursAgo(1))));
    SessionEntry routed = entry("l3", sessionTimeHoursAgo(2));
    routed.Layer = "3";
    ASSERT_TRUE(manager.SaveSessionData(routed));
    EXPECT_EQ(manager.retrieveSessionDataGardArraybyLayer("3"), (std::vector<std::string>{"l3"}));

    // Purge matches case-insensitively, returns false when nothing matched, and rewrites the file.
    EXPECT_TRUE(manager.PurgeSessionDataGardAddress("L2"));
    EXPECT_FALSE(manager.PurgeSessionDataGardAddress("l2"));
    EXPECT_EQ(gards(fileEntries()), (std::vector<std::string>{"l3"}));
}

TEST_F(SessionDataManagerTest, CorruptFilesAreRewrittenEmpty) {
    // Five cases: empty, plain text, binary bytes, a valid list whose root is a dictionary instead
    // of an array, and truncated XML. Each yields a working, empty manager and an empty array on
    // disk.
    const std::string contents[] = {
        "", "not a property list", "\x00\x01\x02garbage\xff",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key><string>b</string></dict></plist>",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><dict><key>gard_address</key>",
    };
    for (const auto& content : contents) {
        writeRaw(content);
        SessionDataManager manager(path_);
        EXPECT_TRUE(manager.createdSuccessfully());
        EXPECT_EQ(manager.numberOfEntries(), 0u);
        EXPECT_TRUE(fileEntries().empty()) << content;
    }
}

TEST_F(SessionDataManagerTest, FileEndsWithMode666WhateverItHadBefore) {
    // Umask 077 and mode 0600 would each strip the group and other bits, so the expected 0666 can
    // only come from a mode set regardless of both.
    const mode_t previous = ::umask(077);
    writeEntries({entry("x", sessionTimeHoursAgo(1))});
    ::chmod(path_.c_str(), 0600);
    SessionDataManager manager(path_);
    ASSERT_TRUE(manager.SaveSessionData(entry("y", sessionTimeHoursAgo(1))));
    ::umask(previous);
    struct stat info {};
    ASSERT_EQ(::stat(path_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0666u);
}

TEST_F(SessionDataManagerTest, PlantedSymlinkIsReplacedNotFollowed) {
    // The record moves to "victim", and the session path becomes a symlink to it. Reading must
    // ignore the target, saving must replace the link with a regular file, and the victim must
    // keep its content and modification time.
    const fs::path victim = folder_ / "victim";
    writeEntries({entry("planted", sessionTimeHoursAgo(1))});
    fs::rename(path_, victim);
    const auto victimBefore = fs::last_write_time(victim);
    fs::create_symlink(victim, path_);

    SessionDataManager manager(path_);
    EXPECT_EQ(manager.numberOfEntries(), 0u); // the link's target is not read
    ASSERT_TRUE(manager.SaveSessionData(entry("mine", sessionTimeHoursAgo(1))));

    EXPECT_FALSE(fs::is_symlink(path_));
    EXPECT_EQ(gards(fileEntries()), (std::vector<std::string>{"mine"}));
    EXPECT_EQ(fs::last_write_time(victim), victimBefore);
    const PlistPtr victimRoot = ReadPlistFile(victim.string());
    EXPECT_EQ(gards(*SessionList::entriesFromPlist(victimRoot.get())), (std::vector<std::string>{"planted"}));
}

TEST_F(SessionDataManagerTest, TwoProcessesSavingAtOnceLoseNoRecord) {
    // Two forked children each save 25 distinct records with fresh managers. All 50 surviving
    // shows the load-modify-write cycles of the two processes never overwrote each other.
    constexpr int kRecordsPerWriter = 25;
    { SessionDataManager created(path_); } // the file exists before the race starts
    // Ending with _exit keeps each child out of gtest's reporting and the fixture's TearDown; a
    // failed save becomes exit status 1.
    auto writer = [&](const std::string& prefix) {
        for (int i = 0; i < kRecordsPerWriter; ++i) {
            SessionDataManager manager(path_); // a fresh manager per use, as the agent does
            if (!manager.SaveSessionData(entry(prefix + std::to_string(i), sessionTimeHoursAgo(1)))) ::_exit(1);
        }
        ::_exit(0);
    };
    pid_t children[2];
    for (int w = 0; w < 2; ++w) {
        children[w] = ::fork();
        ASSERT_GE(children[w], 0);
        // writer never returns, so only the parent goes on to fork the second child.
        if (children[w] == 0) writer(w == 0 ? "first-" : "second-");
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    SessionDataManager manager(path_);
    // 2 × 25 = 50 records expected.
    EXPECT_EQ(manager.numberOfEntries(), 2u * kRecordsPerWriter);
}

} // namespace
