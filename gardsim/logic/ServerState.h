#pragma once
// What the simulated server remembers between requests: which workstations (by MAC
// address) are admitted, the sessions it opened with the user keys it issued, and the
// pending RADIUS challenges.
#include "logic/Bytes.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace gardsim {

enum class AccessState { LoggedOut, LoggedIn, Quarantined };

enum class SessionStage { Assessment, Aup, Done };

struct UserSession {
    std::string userKey;
    std::string userName;
    std::string provider;
    SessionStage stage = SessionStage::Done;
    std::string assessment;            // name of the assessment whose report is awaited
    Bytes reportKey;                   // derived key of the last requirement document
    std::vector<std::string> macs;     // "00:1B:63:0A:BC:DE"
};

// Fills `length` bytes with unpredictable values.
using RandomSource = std::function<void(uint8_t*, size_t)>;

class ServerState {
public:
    explicit ServerState(RandomSource random) : random_(std::move(random)) {}

    // LoggedIn when any address is admitted, else Quarantined when any is, else LoggedOut.
    AccessState accessOf(const std::vector<std::string>& macs) const;
    void setAccess(const std::vector<std::string>& macs, AccessState state);

    // Opens a session under a fresh URL-safe user key.
    UserSession& openSession(const std::string& userName, const std::string& provider);
    UserSession* sessionByKey(const std::string& userKey);
    void closeSession(const std::string& userKey);
    // The first session of the user waiting in that stage.
    UserSession* sessionInStage(const std::string& userName, SessionStage stage);

    // A fresh challenge state for the user; take() hands back the user and forgets it.
    std::string openChallenge(const std::string& userName);
    std::optional<std::string> takeChallenge(const std::string& state);

    Bytes randomBytes(size_t count) const;
    // Letters and digits only, so the agent can send it back unencoded.
    std::string randomToken(size_t length) const;

private:
    RandomSource random_;
    std::map<std::string, AccessState> access_;
    std::map<std::string, UserSession> sessions_;
    std::map<std::string, std::string> challenges_;
};

}  // namespace gardsim
