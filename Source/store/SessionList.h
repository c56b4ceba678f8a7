#pragma once
// The ordered collection of remembered logins, with the rules that do not touch the
// file: identity by server address (any case), replace in place, newest-first order,
// expiry. The current time comes in as an argument.
#include "store/SessionEntry.h"

#include <optional>
#include <string>
#include <vector>

class SessionList {
public:
    explicit SessionList(std::string name = {}) : m_ListName(std::move(name)) {}

    const std::string& ListName() const { return m_ListName; }
    void setName(std::string name) { m_ListName = std::move(name); }
    const std::vector<SessionEntry>& sessionList() const { return m_SessionList; }
    void setList(std::vector<SessionEntry> list) { m_SessionList = std::move(list); }
    size_t entries() const { return m_SessionList.size(); }

    void addItem(SessionEntry entry) { m_SessionList.push_back(std::move(entry)); }
    // Removes the record at `index`; false when there is none.
    bool removeItem(size_t index);
    // Replaces the record of `oldItem`'s server with `newItem`; false when there is none.
    bool replaceItem(const SessionEntry& oldItem, SessionEntry newItem);

    // The first record of that server, compared ignoring case.
    const SessionEntry* lookup(const std::optional<std::string>& gardAddress) const;
    int lookupIndex(const std::optional<std::string>& gardAddress) const; // −1 when absent
    std::optional<SessionEntry> getEntry(size_t index) const;

    // Newest first by the time texts compared as plain strings.
    void sort();

    // Every server address, in list order.
    std::vector<std::string> GardAddressList() const;
    // The addresses whose layer equals `layer` ignoring case.
    std::vector<std::string> GardAddressListbyLayer(const std::string& layer) const;

    // Drops records without a server address and records older than `hours`, measured
    // at `now` (seconds since 2001-01-01 UTC). A time that is not a number never expires.
    // True when a record was removed.
    bool refreshSessionList(int hours, double now);

    // The file's form: an array of dictionaries, in list order.
    plist_t toPlistArray() const;
    // The records of a file's top level; none when it is not an array. Elements that are
    // not dictionaries are skipped.
    static std::optional<std::vector<SessionEntry>> entriesFromPlist(plist_t root);
    // The records of a session file's bytes (XML or binary property list); none when
    // they are not a property-list array.
    static std::optional<std::vector<SessionEntry>> entriesFromFileBytes(const std::string& bytes);

private:
    std::string m_ListName;
    std::vector<SessionEntry> m_SessionList;
};

// The decimal value of a time text ("%f"); none when the whole text is not a number.
std::optional<double> ParseSessionTime(const std::optional<std::string>& text);
