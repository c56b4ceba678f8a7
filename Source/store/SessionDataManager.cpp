/*
 * Keeps a list of session entries, looked up by gard address, in memory and mirrors it to one
 * property-list file that every user's agent shares. Each operation on the file holds an exclusive
 * flock on a sibling ".lock" file; FileLock is reentrant per manager, so nested calls share the
 * outermost lock instead of deadlocking. The constructor reads the file or creates it.
 * SaveSessionData and PurgeSessionDataGardAddress reload the file, change the list and write it
 * back under one lock. The Retrieve methods read only the in-memory copy.
 */
#include "store/SessionDataManager.h"

#include "store/KepLog.h"
#include "store/PlistFile.h"
#include "sys/Console.h"
#include "sys/Paths.h"
#include "sys/TextUtils.h"

#include <cerrno>
#include <cstring>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kSessionDataFileName = "ZelAgentConnectionData.plist";
constexpr const char* kSessionListName = "Session Data";
// Age limit handed to refreshSessionList after every successful read.
constexpr int kExpiryHours = 48;
// Used for both the data file and the lock file so other users' agents can open them.
constexpr mode_t kSharedFileMode = 0666;
// Far beyond any real session file; keeps a planted huge file from exhausting memory.
constexpr off_t kLargestSessionFile = 16 * 1024 * 1024;

double sessionNow() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    // Passes fractional seconds since the Unix epoch, taken from the system clock.
    return SessionTimeFromUnixTime(std::chrono::duration<double>(since).count());
}

std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The file's bytes when it is a plain file; a symbolic link, a device or a pipe planted
// at the name reads as missing.
std::optional<std::string> readRegularFile(const std::string& path) {
    // O_NOFOLLOW makes the open fail on a symlink at the name, and O_NONBLOCK keeps a FIFO placed
    // there from blocking the open.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) return std::nullopt;
    struct stat info {};
    std::optional<std::string> bytes;
    // The size cap is checked against fstat, before any byte is read.
    if (::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= kLargestSessionFile) {
        std::string content;
        char buffer[8192];
        ssize_t n;
        // Reads until end of file, retrying after a signal; bytes is set only when the loop stops
        // at end of file, so a read error reads as missing.
        while ((n = ::read(descriptor, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
            if (n > 0) content.append(buffer, static_cast<size_t>(n));
        if (n == 0) bytes = std::move(content);
    }
    ::close(descriptor);
    return bytes;
}

std::string masked(const std::optional<std::string>& secret) {
    // Logs show whether a key is set without showing it; an empty or absent key logs as empty.
    return secret && !secret->empty() ? std::string("********") : std::string();
}

} // namespace

// Holds the advisory lock for one operation unless the manager holds it already.
class SessionDataManager::FileLock {
public:
    explicit FileLock(SessionDataManager& manager) : manager_(manager) {
        // An enclosing operation already holds the lock: this guard stays a non-owner and its
        // destructor leaves the lock alone.
        if (manager_.m_LockDescriptor >= 0) return;
        const std::string lockPath = manager_.m_SessionDataFilePath + ".lock";
        createDirectoryRecursivelyAtPath(folderOf(lockPath));
        // Read-only is enough for flock; O_CREAT makes the file on first use with 0666 narrowed by
        // the umask, which the fchmod below widens again.
        const int descriptor = ::open(lockPath.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                                      kSharedFileMode);
        struct stat info {};
        if (descriptor < 0 || ::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
            KEP_ERROR("    (SESSIONDATAMANAGER) => <lock> Cannot open the lock file [%s] - %s", lockPath.c_str(),
                      descriptor < 0 ? strerror(errno) : "not a plain file");
            if (descriptor >= 0) ::close(descriptor);
            // m_LockDescriptor stays -1, so the next guard tries to lock again.
            return;
        }
        // Every user's agent must be able to open it; only its owner can widen the mode.
        if (info.st_uid == ::geteuid() && (info.st_mode & 0777) != kSharedFileMode) ::fchmod(descriptor, kSharedFileMode);
        int result;
        do {
            // LOCK_EX waits until any other agent's lock is released; a wait broken by a signal is
            // retried.
            result = ::flock(descriptor, LOCK_EX);
        } while (result != 0 && errno == EINTR);
        if (result != 0) {
            KEP_ERROR("    (SESSIONDATAMANAGER) => <lock> Cannot lock [%s] - %s", lockPath.c_str(), strerror(errno));
            ::close(descriptor);
            return;
        }
        // Storing the descriptor in the manager is what makes nested guards see the lock as held.
        manager_.m_LockDescriptor = descriptor;
        owner_ = true;
    }
    ~FileLock() {
        if (!owner_) return;
        ::close(manager_.m_LockDescriptor); // closing the last descriptor releases the lock
        manager_.m_LockDescriptor = -1;
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    SessionDataManager& manager_;
    bool owner_ = false;
};

std::string SessionDataManager::DefaultSessionDataFilePath() {
    return JoinPath(Paths::fromProcess().machineSettingsDir(), kSessionDataFileName);
}

SessionDataManager::SessionDataManager() : SessionDataManager(DefaultSessionDataFilePath()) {}

SessionDataManager::SessionDataManager(std::string path) : m_SessionDataFilePath(std::move(path)) {
    m_Created = createSessionDataFile(m_SessionDataFilePath);
    if (m_Created)
        KEP_DEBUG("    (SESSIONDATAMANAGER) => <initWithPath> Creasted Session Data File successfully");
    else
        KEP_DEBUG("    (SESSIONDATAMANAGER) => <initWithPath> Creasted Session Data File failed");
}

SessionDataManager::~SessionDataManager() {
    // Closing a descriptor still held releases its lock, as the owning FileLock's destructor
    // would.
    if (m_LockDescriptor >= 0) ::close(m_LockDescriptor);
}

bool SessionDataManager::createSessionDataFile(const std::string& path) {
    // Only the first call builds the list; later calls return true and leave the file alone.
    if (m_ListCreated) {
        KEP_DEBUG("    (SESSIONDATAMANAGER) => <createSessionDataFile> Session List array not valid");
        return true;
    }
    m_ListCreated = true;
    mySessionList = SessionList(kSessionListName);
    // The lock spans the read and the fallback write, so no other agent can create the file
    // between them.
    FileLock lock(*this);
    if (readSessionDataFile(path)) {
        KEP_DEBUG("    (SESSIONDATAMANAGER) => <createSessionDataFile> No creations needed file already exist.");
        return true;
    }
    // Reached when the read fails; the fresh empty list is then written over whatever lies at the
    // path.
    if (writeSessionDataFile(path)) {
        KEP_DEBUG("    (SESSIONDATAMANAGER) => <createSessionDataFile> writeSessionDataFile Succeeded");
        return true;
    }
    KEP_DEBUG("    (SESSIONDATAMANAGER) => <createSessionDataFile> writeSessionDataFile failed");
    return false;
}

bool SessionDataManager::readSessionDataFile(const std::string& path) {
    FileLock lock(*this);
    const auto bytes = readRegularFile(path);
    auto entries = bytes ? SessionList::entriesFromFileBytes(*bytes) : std::nullopt;
    if (!entries) {
        KEP_DEBUG("    (SESSIONDATAMANAGER) => <readSessionDataFile>  Failed reading file, Does not exist or corrupt - %s", path.c_str());
        return false;
    }
    KEP_DEBUG("    (SESSIONDATAMANAGER) => <readSessionDataFile> Success reading Session Data File [%s]", path.c_str());
    // The list is cleared only once the file has parsed, so a failed read leaves the in-memory
    // entries as they were.
    mySessionList.setList({});
    // addSessionData overwrites an entry that replaceItem matches instead of appending it again.
    for (const auto& entry : *entries) addSessionData(entry);
    refreshSessionDataFile(path);
    return true;
}

void SessionDataManager::refreshSessionDataFile(const std::string& path) {
    FileLock lock(*this);
    // The file is rewritten only when refreshSessionList returns true.
    if (!mySessionList.refreshSessionList(kExpiryHours, sessionNow())) return;
    KEP_DEBUG("    (SESSIONDATAMANAGER) => <refreshSessionDataFile> Refreshing Session Data File needed [%s]", path.c_str());
    writeSessionDataFile(path);
}

bool SessionDataManager::writeSessionDataFile(const std::string& path) {
    FileLock lock(*this);
    // Sorted before every write, so the file order does not depend on the order entries were
    // added.
    mySessionList.sort();
    createDirectoryRecursivelyAtPath(folderOf(path));
    const auto& entries = mySessionList.sessionList();
    KEP_DEBUG("    (SESSIONDATAMANAGER) => <writeSessionDataFile> Session List entries - [%i]", static_cast<int>(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        const SessionEntry& entry = entries[i];
        // The user key goes through masked, so its value never reaches the debug log; the other
        // fields are logged as they are.
        const std::string gard = entry.Gard_Address.value_or(""), key = masked(entry.User_Key),
                          mac = entry.Mac_Address.value_or(""), layer = entry.Layer.value_or(""),
                          user = entry.user_name.value_or(""), logoff = entry.logoff_exit.value_or(""),
                          time = entry.time.value_or("");
        KEP_DEBUG("    (SESSIONDATAMANAGER) => <writeSessionDataFile> Get Entry:%i - [%s]", static_cast<int>(i), gard.c_str());
        KEP_DEBUG("    (SESSIONDATAMANAGER) => <writeSessionDataFile> setObject GARD add- %s", gard.c_str());
        KEP_DEBUG("    (SESSIONDATAMANAGER) => <writeSessionDataFile> setObject user key - %s", key.c_str());
        KEP_DEBUG("    (SESSIONDATAMANAGER) => <writeSessionDataFile> setObject mac_address - %s", mac.c_str());
        KEP_DEBUG("    (SESSIONDATAMANAGER) => <writeSessionDataFile> setObject user layer - %s", layer.c_str());
        KEP_DEBUG("    (SESSIONDATAMANAGER) => <writeSessionDataFile> setObject username - %s", user.c_str());
        KEP_DEBUG("    (SESSIONDATAMANAGER) => <writeSessionDataFile> setObject log off exit - %s", logoff.c_str());
        KEP_DEBUG("    (SESSIONDATAMANAGER) => <writeSessionDataFile> setObject time - %s", time.c_str());
        KEP_DEBUG("    (SESSIONDATAMANAGER) => <writeSessionDataFile> Entry:%i - GARD add [%s], user key [%s], mac_address [%s], layer [%s]",
                  static_cast<int>(i), gard.c_str(), key.c_str(), mac.c_str(), layer.c_str());
        KEP_DEBUG("    (SESSIONDATAMANAGER) => <writeSessionDataFile> Entry:%i - username [%s], log off exit [%s], time [%s]",
                  static_cast<int>(i), user.c_str(), logoff.c_str(), time.c_str());
    }
    KEP_DEBUG("    (SESSIONDATAMANAGER) => <writeSessionDataFile> writeToFile - %s", path.c_str());
    // The PlistPtr owns the array toPlistArray builds and frees it once the write returns.
    const PlistPtr array(mySessionList.toPlistArray());
    // The temporary file gets mode 0666 before it is renamed into place, so the file is
    // never visible with narrower bits and no path is followed to set them.
    if (!WritePlistFileAtomically(path, array.get(), kSharedFileMode)) {
        KEP_DEBUG("    (SESSIONDATAMANAGER) => <writeSessionDataFile> Failed to Write Session Data File - [%s]", path.c_str());
        return false;
    }
    KEP_DEBUG("    (SESSIONDATAMANAGER) => <writeSessionDataFile> Succeeded Writing Session Data File - [%s]", path.c_str());
    return true;
}

bool SessionDataManager::addSessionData(const SessionEntry& entry) {
    // Always true: a matched entry is overwritten in place, anything else is appended.
    if (!mySessionList.replaceItem(entry, entry)) mySessionList.addItem(entry);
    return true;
}

bool SessionDataManager::removeSessionData(const SessionEntry& entry) {
    // Only the gard address picks the entry; the other fields serve the console message, where a
    // user key that is present prints as asterisks even when empty.
    const int index = mySessionList.lookupIndex(entry.Gard_Address);
    if (index < 0) {
        KepConsole("Entry Marked for removal does not exit [%s],[%s],[%s],[%s],[%s],[%s],[%s]",
                   entry.Gard_Address.value_or("").c_str(), entry.User_Key ? "********" : "",
                   entry.Mac_Address.value_or("").c_str(), entry.Layer.value_or("").c_str(),
                   entry.user_name.value_or("").c_str(), entry.logoff_exit.value_or("").c_str(),
                   entry.time.value_or("").c_str());
        return false;
    }
    return mySessionList.removeItem(static_cast<size_t>(index));
}

void SessionDataManager::reloadUnderLock() {
    // Another agent may have written since this manager read the file; its records win
    // over this manager's stale copy. An unreadable file leaves the list as it is.
    readSessionDataFile(m_SessionDataFilePath);
}

bool SessionDataManager::SaveSessionData(const SessionEntry& entry) {
    KEP_DEBUG("    (SESSIONDATAMANAGER) => <SaveSessionData> Session Data file [%s]", m_SessionDataFilePath.c_str());
    // One lock covers reload, change and write, so no other agent's write can land between them
    // and be lost.
    FileLock lock(*this);
    reloadUnderLock();
    if (!addSessionData(entry)) return false;
    KEP_DEBUG("    (SESSIONDATAMANAGER) => <SaveSessionData> Writing Session Data file [%s]", m_SessionDataFilePath.c_str());
    return writeSessionDataFile(m_SessionDataFilePath);
}

bool SessionDataManager::PurgeSessionDataGardAddress(const std::string& gardAddress) {
    FileLock lock(*this);
    reloadUnderLock();
    const SessionEntry* found = mySessionList.lookup(gardAddress);
    // When lookup finds nothing, a target holding only the address is built so removeSessionData
    // can report it; the file is then not rewritten.
    SessionEntry target = found != nullptr ? *found : SessionEntry{gardAddress, {}, {}, {}, {}, {}, {}};
    if (!removeSessionData(target)) return false;
    return writeSessionDataFile(m_SessionDataFilePath);
}

std::optional<std::string> SessionDataManager::retrieveField(const std::string& gardAddress,
                                                             std::optional<std::string> SessionEntry::*field) const {
    const SessionEntry* entry = mySessionList.lookup(gardAddress);
    if (entry == nullptr) {
        KepConsole("Retrieve Session Data does not exist [%s]", gardAddress.c_str());
        return std::nullopt;
    }
    // The pointer to member selects which optional field is copied out; an unknown address and an
    // unset field both give none, but only the first is reported on the console.
    return entry->*field;
}

std::optional<std::string> SessionDataManager::RetrieveSessionDataUserKey(const std::string& gardAddress) const {
    return retrieveField(gardAddress, &SessionEntry::User_Key);
}
std::optional<std::string> SessionDataManager::RetrieveSessionDataMacAddress(const std::string& gardAddress) const {
    return retrieveField(gardAddress, &SessionEntry::Mac_Address);
}
std::optional<std::string> SessionDataManager::RetrieveSessionDataLayer(const std::string& gardAddress) const {
    return retrieveField(gardAddress, &SessionEntry::Layer);
}
std::optional<std::string> SessionDataManager::RetrieveSessionDatauser_name(const std::string& gardAddress) const {
    return retrieveField(gardAddress, &SessionEntry::user_name);
}
std::optional<std::string> SessionDataManager::RetrieveSessionDatalogoff_exit(const std::string& gardAddress) const {
    return retrieveField(gardAddress, &SessionEntry::logoff_exit);
}
std::optional<std::string> SessionDataManager::RetrieveSessionDatatime(const std::string& gardAddress) const {
    return retrieveField(gardAddress, &SessionEntry::time);
}

std::optional<SessionEntry> SessionDataManager::RetrieveSessionDataEntry(const std::string& gardAddress) const {
    const SessionEntry* entry = mySessionList.lookup(gardAddress);
    if (entry == nullptr) {
        KepConsole("Retrieve Session Data does not exist [%s]", gardAddress.c_str());
        return std::nullopt;
    }
    // A copy, so later changes to the list do not reach the caller.
    return *entry;
}

std::vector<std::string> SessionDataManager::retrieveSessionDataGardArray() const { return mySessionList.GardAddressList(); }

std::vector<std::string> SessionDataManager::retrieveSessionDataGardArraybyLayer(const std::string& layer) const {
    return mySessionList.GardAddressListbyLayer(layer);
}

bool SessionDataManager::replaceSessionData(const SessionEntry& oldEntry, const SessionEntry& newEntry) {
    // Changes only the in-memory list, takes no lock and writes nothing; true whatever replaceItem
    // returns.
    mySessionList.replaceItem(oldEntry, newEntry);
    return true;
}
