/*
 * Keeps the simulated server's memory in three maps: admission state per MAC address, sessions
 * keyed by the user key handed out, and pending challenge states mapped to user names. User keys
 * and challenge states come from randomToken, which draws on the random source given at
 * construction, so that source decides every token.
 */
#include "logic/ServerState.h"

namespace gardsim {

// Addresses with no entry are skipped, so an empty or wholly unknown list yields LoggedOut. One
// LoggedIn address wins at once over any Quarantined one: {A Quarantined, B LoggedIn} gives
// LoggedIn.
AccessState ServerState::accessOf(const std::vector<std::string>& macs) const {
    bool quarantined = false;
    for (const auto& mac : macs) {
        const auto found = access_.find(mac);
        if (found == access_.end()) continue;
        if (found->second == AccessState::LoggedIn) return AccessState::LoggedIn;
        quarantined = quarantined || found->second == AccessState::Quarantined;
    }
    return quarantined ? AccessState::Quarantined : AccessState::LoggedOut;
}

void ServerState::setAccess(const std::vector<std::string>& macs, AccessState state) {
    // Each listed address's earlier state is overwritten, not merged.
    for (const auto& mac : macs) access_[mac] = state;
}

UserSession& ServerState::openSession(const std::string& userName, const std::string& provider) {
    std::string key;
    // Draws 24-character keys until one is not yet in use, so a key never names two sessions.
    do key = randomToken(24);
    while (sessions_.count(key) != 0);
    // The returned reference points into the map and stays valid until closeSession erases that
    // key. The new session starts in stage Done.
    UserSession& session = sessions_[key];
    session.userKey = key;
    session.userName = userName;
    session.provider = provider;
    return session;
}

UserSession* ServerState::sessionByKey(const std::string& userKey) {
    const auto found = sessions_.find(userKey);
    return found == sessions_.end() ? nullptr : &found->second;
}

UserSession* ServerState::sessionInStage(const std::string& userName, SessionStage stage) {
    // Walks sessions in the map's key order. With several matches, the one with the smallest user
    // key is returned, not the one opened first.
    for (auto& [key, session] : sessions_)
        if (session.userName == userName && session.stage == stage) return &session;
    return nullptr;
}

void ServerState::closeSession(const std::string& userKey) { sessions_.erase(userKey); }

std::string ServerState::openChallenge(const std::string& userName) {
    std::string state = randomToken(16);
    challenges_[state] = userName;
    return state;
}

std::optional<std::string> ServerState::takeChallenge(const std::string& state) {
    const auto found = challenges_.find(state);
    if (found == challenges_.end()) return std::nullopt;
    std::string user = found->second;
    // Erasing on take makes each challenge state usable once; a second take of the same state
    // yields none.
    challenges_.erase(found);
    return user;
}

Bytes ServerState::randomBytes(size_t count) const {
    Bytes out(count);
    // With count 0 the random source is not called and an empty buffer comes back.
    if (count > 0) random_(out.data(), count);
    return out;
}

std::string ServerState::randomToken(size_t length) const {
    static constexpr char kCharacters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string token;
    // Each random byte picks one of the 62 letters and digits by remainder, so the token has
    // exactly `length` characters.
    for (uint8_t value : randomBytes(length)) token += kCharacters[value % 62];
    return token;
}

}  // namespace gardsim
