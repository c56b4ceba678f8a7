#pragma once
// The remembered logins bound to their machine-wide file "ZelAgentConnectionData.plist"
// (an XML property-list array shared by every user's agent). A manager lives for one
// use: construction reads the file and drops expired records, then it is asked or told
// to save, and dropped.
//
// Several agents may write the file at once. Every read-modify-write runs under an
// advisory lock (flock on "<file>.lock" beside it) and re-reads the file under that lock,
// so no agent loses another's records; writes replace the file atomically, never follow
// a symbolic link and leave it with mode 0666.
#include "store/SessionList.h"

#include <optional>
#include <string>
#include <vector>

class SessionDataManager {
public:
    // The session file in the machine settings folder (Paths::machineSettingsDir()).
    SessionDataManager();
    explicit SessionDataManager(std::string path);
    ~SessionDataManager();
    SessionDataManager(const SessionDataManager&) = delete;
    SessionDataManager& operator=(const SessionDataManager&) = delete;

    static std::string DefaultSessionDataFilePath();

    // Whether construction left a readable or freshly written file.
    bool createdSuccessfully() const { return m_Created; }
    const std::string& sessionDataFilePath() const { return m_SessionDataFilePath; }
    const SessionList& sessionList() const { return mySessionList; }

    // Adds or replaces the record of the entry's server and rewrites the file. False
    // when the file could not be written.
    bool SaveSessionData(const SessionEntry& entry);
    // Removes the server's record and rewrites the file; false when there was none or
    // the file could not be written.
    bool PurgeSessionDataGardAddress(const std::string& gardAddress);

    std::optional<std::string> RetrieveSessionDataUserKey(const std::string& gardAddress) const;
    std::optional<std::string> RetrieveSessionDataMacAddress(const std::string& gardAddress) const;
    std::optional<std::string> RetrieveSessionDataLayer(const std::string& gardAddress) const;
    std::optional<std::string> RetrieveSessionDatauser_name(const std::string& gardAddress) const;
    std::optional<std::string> RetrieveSessionDatalogoff_exit(const std::string& gardAddress) const;
    std::optional<std::string> RetrieveSessionDatatime(const std::string& gardAddress) const;
    std::optional<SessionEntry> RetrieveSessionDataEntry(const std::string& gardAddress) const;

    std::vector<std::string> retrieveSessionDataGardArray() const;
    std::vector<std::string> retrieveSessionDataGardArraybyLayer(const std::string& layer) const;
    // Replaces, in memory only, the record of `oldEntry`'s server by `newEntry`.
    bool replaceSessionData(const SessionEntry& oldEntry, const SessionEntry& newEntry);
    size_t numberOfEntries() const { return mySessionList.entries(); }

    // The steps behind the operations above; each takes the file lock unless the
    // manager already holds it.
    bool addSessionData(const SessionEntry& entry);
    bool removeSessionData(const SessionEntry& entry);
    bool readSessionDataFile(const std::string& path);
    bool writeSessionDataFile(const std::string& path);
    bool createSessionDataFile(const std::string& path);
    void refreshSessionDataFile(const std::string& path);

private:
    class FileLock;
    std::optional<std::string> retrieveField(const std::string& gardAddress,
                                             std::optional<std::string> SessionEntry::*field) const;
    // Under the lock: the file's current records replace the list when the file reads.
    void reloadUnderLock();

    SessionList mySessionList;
    bool m_ListCreated = false;
    bool m_Created = false;
    std::string m_SessionDataFilePath;
    int m_LockDescriptor = -1;
};
