/*
 * Turns one Vesk datagram into at most one sealed answer, plus a JSON record of what was read.
 * AnswerVeskRequest reads the request with the scenario's keys, adds the session check to the
 * reading's violations and records the request. It then stops at the first reason to stay silent:
 * the request is unreadable, it is refused for violations, the operation is silent, or the answer
 * is too large. Otherwise it takes the data from VeskAnswerData and seals it with BuildVeskAnswer.
 */
#include "logic/VeskService.h"

#include "logic/VeskAnswer.h"

namespace gardsim {

// Optional request fields appear only when the request carried them.
Json DescribeVeskRequest(const VeskRequest& r) {
    Json pairs = Json::array();
    for (const auto& pair : r.addressPairs) pairs.push(Json::object().set("ip", pair.ip).set("mac", pair.mac));
    Json out = Json::object();
    out.set("length", r.lengthField)
        .set("version", r.version)
        .set("encryption", r.encryptType)
        .set("iv", HexOf(r.iv))
        .set("nonce", HexOf(r.nonce))
        .set("operation", r.operation)
        .set("agentVersion", r.agentVersion)
        .set("os", r.osText)
        .set("addressPairs", pairs);
    auto optional = [&out](const char* key, const std::optional<std::string>& value) {
        if (value) out.set(key, *value);
    };
    optional("opswatVersion", r.opswatVersion);
    optional("osVersionNumber", r.osVersionNumber);
    optional("osBuildNumber", r.osBuildNumber);
    optional("osArchitecture", r.osArchitecture);
    optional("configFingerprint", r.configFingerprint);
    optional("postureUrlVersion", r.postureVersion);
    optional("logoutUrlVersion", r.logoutVersion);
    optional("sessionId", r.sessionId);
    if (r.keyIndex) out.set("keyIndex", *r.keyIndex);
    out.set("plaintext", HexOf(r.plaintext));
    return out;
}

static Json Strings(const std::vector<std::string>& texts) {
    Json out = Json::array();
    for (const auto& text : texts) out.push(text);
    return out;
}

VeskOutcome AnswerVeskRequest(const Bytes& datagram, VeskTransport transport, const Scenario& scenario,
                              const ServerState& state, const VeskAsker& asker) {
    VeskKeyring keys{scenario.veskSharedKey, scenario.tripleDesKeys};
    VeskRequestReading reading = ReadVeskRequest(datagram, keys, transport);
    const auto& sessionId = reading.request.sessionId;
    // Checked only when the request carries an identifier and the scenario hands one out; an empty
    // scenario identifier accepts any.
    if (sessionId && !scenario.sessionId.empty() && *sessionId != scenario.sessionId)
        reading.violations.push_back("session identifier \"" + *sessionId + "\" was never handed out");
    VeskOutcome outcome;
    outcome.record.set("vesk", DescribeVeskRequest(reading.request));
    outcome.record.set("violations", Strings(reading.violations));
    // Marks the record unanswered with the reason and returns a copy of the outcome as it stands,
    // without an answer.
    auto unanswered = [&outcome](const char* why) {
        outcome.record.set("answer", nullptr).set("unanswered", why);
        return outcome;
    };
    if (!reading.answerable) return unanswered("the request cannot be read");
    // Set only past the readability check, so an unreadable request leaves it empty while a
    // request refused for violations still carries it.
    outcome.request = reading.request;
    if (scenario.refuseInvalid && !reading.violations.empty()) return unanswered("the request breaks the format");

    const auto data = VeskAnswerData(reading.request, scenario, state, asker);
    if (!data) return unanswered("the scenario keeps this operation silent");

    VeskAnswer answer;
    answer.iv = state.randomBytes(5);
    answer.nonce = reading.request.nonce;
    answer.serverName = scenario.serverName;
    // Answers use the request code plus one, so status request 3 is answered as 4.
    answer.operation = static_cast<uint8_t>(reading.request.operation + 1);
    answer.data = *data;
    Bytes tripleDesKey;
    // HTTPS answers use the scenario's encryption choice. Over UDP, a request sealed with type 3
    // is answered with the triple DES key it named, and any other request with type 1.
    if (transport == VeskTransport::Https) {
        answer.encryptType = static_cast<uint8_t>(scenario.httpsVeskAnswerEncryption);
    } else if (reading.request.encryptType == 3) {
        answer.encryptType = 3;
        tripleDesKey = scenario.tripleDesKeys.at(*reading.request.keyIndex);
    } else {
        answer.encryptType = 1;
    }
    outcome.answer = BuildVeskAnswer(answer, scenario.veskSharedKey, tripleDesKey);
    if (!outcome.answer) return unanswered("the answer does not fit in 2040 bytes");
    outcome.record.set("answer", Json::object()
                                     .set("operation", answer.operation)
                                     .set("encryption", answer.encryptType)
                                     .set("data", HexOf(answer.data))
                                     .set("bytes", HexOf(*outcome.answer)));
    return outcome;
}

}  // namespace gardsim
