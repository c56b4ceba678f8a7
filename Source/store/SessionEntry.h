#pragma once
// One remembered login: what the agent needs later about an enforcement server without
// its help (logout key, MAC to renew, layer, user, log-off-on-exit, login time).
#include <plist/plist.h>

#include <optional>
#include <string>

struct SessionEntry {
    std::optional<std::string> Gard_Address; // "gard_address": the record's identity (any case)
    std::optional<std::string> User_Key;     // "user_data"
    std::optional<std::string> Mac_Address;  // "mac_addr"
    std::optional<std::string> Layer;        // "layer": "2" or "3"
    std::optional<std::string> user_name;    // "user_name"
    std::optional<std::string> logoff_exit;  // "logoff_exit": "YES" or "NO"
    std::optional<std::string> time;         // "time": seconds since 2001-01-01 UTC, "%f"

    bool operator==(const SessionEntry&) const = default;

    // True when both name the same server, ignoring letter case.
    bool isSameGard(const std::optional<std::string>& gardAddress) const;
    // Plain string ordering of the server addresses (missing ones first): <0, 0, >0.
    int compareGard_Address(const SessionEntry& other) const;
    // The order of the file: <0 when this record is written before `other`, i.e. its
    // time text orders after the other's (newest first).
    int comparetime(const SessionEntry& other) const;

    // The dictionary of the file: the seven keys, "" for every missing field.
    plist_t toPlist() const;
    // A record from one element of the file; a key that is missing or not a string
    // gives a missing field. None when the element is not a dictionary.
    static std::optional<SessionEntry> fromPlist(plist_t dictionary);
};

// Seconds since 2001-01-01 00:00:00 UTC (the reference of the "time" field) for a Unix time.
double SessionTimeFromUnixTime(double unixSeconds);
// "%f" of a session time.
std::string FormatSessionTime(double sessionSeconds);
