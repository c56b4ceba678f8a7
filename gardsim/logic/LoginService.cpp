/*
 * Answers the logout post, and the validate post, which is dispatched on its "cm" code to a login,
 * a challenge answer, an assessment report or an AUP reply. A ValidateHandler serves one request:
 * its steps add record fields and violations to a single answer_, and each path but the
 * unknown-code one ends in page(). Sessions in ServerState carry the flow across requests. Login
 * hands out a user key and may set the stage to Aup or Assessment; the later report or AUP reply
 * finds that session again and moves it to Done. Access states are set on the MAC list of the form
 * being answered.
 */
#include "logic/LoginService.h"

#include "logic/Assessment.h"
#include "logic/ServerPage.h"
#include "logic/TextRules.h"

namespace gardsim {

namespace {

const char* const kLoginCode = "t7mz2rha";
const char* const kReportCode = "q4nejx8d";
const char* const kAupAcceptCode = "h2pyk9ct";
const char* const kAupRejectCode = "r5dulq3n";

// Parameter-name lists that the handlers pass to CheckParameters as required or optional sets.
const std::vector<std::string> kIdentity = {"username", "password", "provider", "os", "osversion",
                                            "architecture", "mac_list", "ip_list", "cm"};
const std::vector<std::string> kProducts = {"ops", "avpid", "avpname", "avpversion", "avpfeatures"};

std::vector<std::string> Joined(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// An empty text gives no items rather than one empty item. Otherwise every separator splits, so
// "a:!::!:b" gives "a", "" and "b", and a trailing separator leaves a final empty item.
std::vector<std::string> SplitList(const std::string& text, const std::string& separator) {
    std::vector<std::string> out;
    if (text.empty()) return out;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        out.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return out;
        start = end + separator.size();
    }
}

std::string Flag(bool on) { return on ? "1" : "0"; }

class ValidateHandler {
public:
    ValidateHandler(const FormBody& form, const Scenario& scenario, ServerState& state, const PageContext& context)
        : form_(form), scenario_(scenario), state_(state), context_(context) {}

    PageAnswer run() {
        const std::string cm = form_.value("cm").value_or("");
        // The state check must come first: a challenge answer carries the same code as a login and
        // differs only by its "state" field.
        if (cm == kLoginCode && form_.find("state")) return challengeAnswer();
        if (cm == kLoginCode) return login();
        if (cm == kReportCode) return report();
        if (cm == kAupAcceptCode || cm == kAupRejectCode) return aupAnswer(cm == kAupAcceptCode);
        // Unknown codes get a 400 plain body, set here without page(), so no Content-Type header
        // or page fields are added.
        answer_.violations.push_back("unknown operation code cm=\"" + cm + "\"");
        answer_.record.set("operation", "unknown");
        answer_.status = 400;
        answer_.body = "unknown operation\n";
        return answer_;
    }

private:
    // ---- the four requests ----

    PageAnswer login() {
        // Parameter and product checks run before the credentials, so a refused login still
        // records their violations.
        begin("login", kIdentity, Joined(kProducts, {"user_key", "session_id"}));
        checkProducts(false);
        const UserEntry* user = authenticate();
        if (!user) return answer_;
        // A challenged user gets no session yet. Code 1 hands out the challenge state, and
        // afterAuthentication runs only once challengeAnswer gets the right answer.
        if (user->challenge) {
            const std::string challengeState = state_.openChallenge(user->name);
            answer_.record.set("outcome", "challenge");
            return page(1, {{"X-Velgano-State", challengeState},
                            {"X-Velgano-Reply-Message", user->challenge->question},
                            {"X-Velgano-Prompt", Flag(user->challenge->showAnswer)}});
        }
        return afterAuthentication(*user);
    }

    PageAnswer challengeAnswer() {
        begin("challenge", Joined(kIdentity, {"state"}), {"session_id"});
        // The state maps back to the user name it was opened for. The "password" field carries the
        // challenge answer.
        const auto challenged = state_.takeChallenge(form_.value("state").value_or(""));
        const UserEntry* user = challenged ? findUser(*challenged) : nullptr;
        if (!user) {
            answer_.violations.push_back("challenge state was never handed out (or was answered already)");
            return refuse(100, "unknown challenge state");
        }
        // A different user name is only noted; the login continues for the user the state belongs
        // to.
        if (form_.value("username") != user->name) answer_.violations.push_back("challenge answered under another user name");
        if (form_.value("password") != user->challenge->answer) return refuse(100, "wrong challenge answer");
        return afterAuthentication(*user);
    }

    PageAnswer report() {
        begin("report", Joined(kIdentity, {"user_key", "dm_report", "supportmacaup"}), Joined(kProducts, {"session_id"}));
        checkProducts(false);
        UserSession* session = state_.sessionByKey(form_.value("user_key").value_or(""));
        // Only a session found by user_key and in the Assessment stage may report; any other case
        // is refused with code 5008.
        if (!session || session->stage != SessionStage::Assessment) {
            answer_.violations.push_back("report under a user key that awaits no report");
            return refuse(5008, "no assessment awaits this report");
        }
        const UserEntry* user = findUser(session->userName);
        // Mismatching credentials are only noted, and the report is still judged.
        if (!user || form_.value("username") != user->name || form_.value("password") != user->password) {
            answer_.violations.push_back("report sent with other credentials than the login");
        }
        const AssessmentSpec& assessment = scenario_.assessments.at(session->assessment);
        // Read with the reportKey that afterAuthentication generated for this session and used to
        // encipher its software list.
        AssessmentReport reading = ReadAssessmentReport(form_.value("dm_report").value_or(""), session->reportKey);
        CompareReportWithRequirements(reading, assessment);
        if (reading.readable && reading.userName != session->userName)
            reading.violations.push_back("report names user \"" + reading.userName + "\"");
        answer_.violations.insert(answer_.violations.end(), reading.violations.begin(), reading.violations.end());
        answer_.record.set("report", reading.fields);

        // The scenario's policy can override the judgement: Accept always admits, Reject always
        // fails, and any other policy keeps the computed result.
        bool passed = ReportPasses(reading, assessment);
        if (assessment.reportPolicy == ReportPolicy::Accept) passed = true;
        if (assessment.reportPolicy == ReportPolicy::Reject) passed = false;
        // Set to Done before either outcome, so a second report under the same key fails the stage
        // check above.
        session->stage = SessionStage::Done;
        answer_.record.set("user", session->userName);
        if (!passed) {
            // A failed report quarantines the form's MACs. It ends with code 5008 but still sends
            // the user key and the login-end fields.
            state_.setAccess(MacListOf(form_), AccessState::Quarantined);
            answer_.record.set("outcome", "failed assessment");
            return loginEndPage(5008, *user, *session);
        }
        return admit(*user, *session);
    }

    PageAnswer aupAnswer(bool accepted) {
        // Checked against a shorter required list, without "osversion" and "architecture".
        begin(accepted ? "aup accept" : "aup reject", {"username", "password", "provider", "os", "mac_list", "ip_list", "cm",
                                                       "ops", "avpid", "avpname", "avpversion", "avpfeatures"},
              {"user_key", "session_id"});
        checkProducts(true);
        UserSession* session = aupSession();
        if (!session) {
            answer_.violations.push_back("AUP answer from a user who was not asked to accept the policy");
            return refuse(100, "no AUP pending");
        }
        const UserEntry* user = findUser(session->userName);
        answer_.record.set("user", session->userName);
        // Rejection quarantines the MACs and closes the session, answering code 5012 with only the
        // base fields.
        if (!accepted) {
            state_.setAccess(MacListOf(form_), AccessState::Quarantined);
            state_.closeSession(session->userKey);
            answer_.record.set("outcome", "aup rejected");
            return page(5012, {});
        }
        session->stage = SessionStage::Done;
        return admit(*user, *session);
    }

    // ---- shared steps ----

    void begin(const char* operation, const std::vector<std::string>& required, const std::vector<std::string>& optional) {
        // Set first, so "operation" leads the record.
        answer_.record.set("operation", operation);
        const auto problems = CheckParameters(form_, required, optional);
        answer_.violations.insert(answer_.violations.end(), problems.begin(), problems.end());
        const auto sessionId = form_.value("session_id");
        // Checked only when the scenario defines a session id.
        if (sessionId && !scenario_.sessionId.empty() && *sessionId != scenario_.sessionId)
            answer_.violations.push_back("session_id \"" + *sessionId + "\" was never handed out");
        Json products = Json::array();
        const auto ids = productValues("avpid");
        const auto names = productValues("avpname");
        const auto versions = productValues("avpversion");
        const auto features = productValues("avpfeatures");
        // One product per avpid value. Where the name, version or features list is shorter, the
        // missing entries are empty strings. Products are recorded only when avpid was sent.
        for (size_t i = 0; i < ids.size(); ++i) {
            auto at = [i](const std::vector<std::string>& list) { return i < list.size() ? list[i] : std::string(); };
            products.push(Json::object().set("id", ids[i]).set("name", at(names)).set("version", at(versions))
                              .set("features", at(features)));
        }
        if (form_.find("avpid")) answer_.record.set("products", products);
    }

    std::vector<std::string> productValues(const std::string& key) const {
        std::vector<std::string> out;
        const FormField* field = form_.find(key);
        if (!field) return out;
        // Splits the raw, still-encoded value before decoding, so an encoded separator inside a
        // value does not split it. A piece that fails to decode is kept raw.
        for (const auto& piece : SplitList(field->raw, ":!:")) out.push_back(PercentDecode(piece).value_or(piece));
        return out;
    }

    // The four product keys hold one value per product each; the AUP answer always
    // sends the empty literal.
    void checkProducts(bool emptyLiteral) {
        const auto ops = form_.value("ops");
        if (!ops) {
            if (form_.find("avpid")) answer_.violations.push_back("product parameters without \"ops\"");
            return;
        }
        if (*ops == "0") {
            if (form_.find("avpid")) answer_.violations.push_back("product parameters with ops=0");
            return;
        }
        // A missing avpid counts as zero products. Example: avpid "1:!:2" with avpname "a" gives 2
        // against 1, so a violation is recorded for avpname.
        size_t count = SplitList(form_.find("avpid") ? form_.find("avpid")->raw : "", ":!:").size();
        for (const char* key : {"avpname", "avpversion", "avpfeatures"}) {
            const FormField* field = form_.find(key);
            const size_t n = field ? SplitList(field->raw, ":!:").size() : 0;
            if (n != count) answer_.violations.push_back(std::string("\"") + key + "\" lists another number of products than \"avpid\"");
        }
        // Reached only when "ops" is present and not "0".
        if (emptyLiteral && count != 0) answer_.violations.push_back("AUP answer carries products instead of the empty literal");
    }

    const UserEntry* findUser(const std::string& name) const {
        for (const auto& user : scenario_.users)
            if (user.name == name) return &user;
        return nullptr;
    }

    bool providerOffered(const std::string& provider, const UserEntry& user) const {
        // A user bound to one provider must name exactly that provider. Otherwise any provider
        // listed in the scenario is accepted.
        if (user.provider) return provider == *user.provider;
        for (const auto& offered : scenario_.providers)
            if (offered.name == provider) return true;
        return false;
    }

    const UserEntry* authenticate() {
        const std::string name = form_.value("username").value_or("");
        // Recorded before the checks so refusals show which name was tried. An unknown name and a
        // wrong password both give code 100.
        answer_.record.set("user", name);
        const UserEntry* user = findUser(name);
        if (!user || form_.value("password") != user->password) {
            // refuse() already fills answer_ with the page, so on nullptr the caller simply
            // returns answer_.
            refuse(100, "unknown user or wrong password");
            return nullptr;
        }
        if (!providerOffered(form_.value("provider").value_or(""), *user)) {
            refuse(5000, "provider not offered to this user");
            return nullptr;
        }
        return user;
    }

    UserSession& sessionFor(const UserEntry& user) {
        UserSession* known = state_.sessionByKey(form_.value("user_key").value_or(""));
        // The user_key is reused only when it names a session of this same user; any other key
        // opens a fresh session.
        if (known && known->userName == user.name) return *known;
        return state_.openSession(user.name, form_.value("provider").value_or(""));
    }

    UserSession* aupSession() {
        UserSession* byKey = state_.sessionByKey(form_.value("user_key").value_or(""));
        if (byKey && byKey->stage == SessionStage::Aup) return byKey;
        // The agent keeps no user key from the AUP page, so the answer is matched by
        // its credentials.
        const UserEntry* user = findUser(form_.value("username").value_or(""));
        if (!user || form_.value("password") != user->password) return nullptr;
        return state_.sessionInStage(user->name, SessionStage::Aup);
    }

    PageAnswer afterAuthentication(const UserEntry& user) {
        UserSession& session = sessionFor(user);
        // Stored for every outcome, before the switch.
        session.macs = MacListOf(form_);
        switch (user.outcome) {
        case LoginOutcome::Success:
            session.stage = SessionStage::Done;
            return admit(user, session);
        case LoginOutcome::Error:
            // The session is closed, and this page sends no user key.
            state_.closeSession(session.userKey);
            answer_.record.set("outcome", "error");
            return page(user.errorCode, {{"X-Velgano-ShowMessage", user.message}});
        case LoginOutcome::Aup:
            session.stage = SessionStage::Aup;
            answer_.record.set("outcome", "aup");
            return page(1030, {{"X-Velgano-UserKey", session.userKey},
                               {"X-Velgano-DM-Policy", expand(scenario_.aupPolicyLink)},
                               {"X-Velgano-DM-Session-Time", user.sessionTime > 0 ? std::to_string(user.sessionTime) : ""},
                               {"X-Velgano-ShowMessage", user.message}});
        case LoginOutcome::Assessment:
            break;
        }
        session.stage = SessionStage::Assessment;
        session.assessment = user.assessment;
        // Each assessment gets a fresh 16-byte key. report() reads the returned report with it,
        // which ties the report to this session.
        session.reportKey = state_.randomBytes(16);
        const std::string document = RequirementDocument(scenario_.assessments.at(user.assessment), context_.today);
        const EncipheredSoftwareList list = EncipherSoftwareList(document, session.reportKey, scenario_.softwareListKey);
        answer_.record.set("outcome", "assessment").set("requirements", document);
        return page(1010, {{"X-Velgano-UserKey", session.userKey},
                           {"X-Velgano-Ref", list.ref},
                           {"X-Velgano-DM-Software-List", list.list},
                           {"X-Velgano-DM-Scan-Req", "1"},
                           {"X-Velgano-DM-Session-Time", user.sessionTime > 0 ? std::to_string(user.sessionTime) : ""},
                           {"X-Velgano-ShowMessage", user.message}});
    }

    PageAnswer admit(const UserEntry& user, UserSession& session) {
        // Uses the MACs of this request's form, not session.macs.
        state_.setAccess(MacListOf(form_), AccessState::LoggedIn);
        answer_.record.set("outcome", "success");
        return loginEndPage(0, user, session);
    }

    PageAnswer loginEndPage(int code, const UserEntry& user, const UserSession& session) {
        const PageTiming& t = user.timing;
        const auto macs = MacListOf(form_);
        return page(code, {{"X-Velgano-UserKey", session.userKey},
                           {"X-Velgano-Client-MAC", macs.empty() ? "" : macs.front()},
                           {"X-Velgano-DHCP-Release-Delay", std::to_string(t.dhcpReleaseDelay)},
                           {"X-Velgano-DHCP-Renew-Delay", std::to_string(t.dhcpRenewDelay)},
                           {"X-Velgano-VLAN-Change-Delay", std::to_string(t.vlanChangeDelay)},
                           {"X-Velgano-Auto-Close-Login-Scr", Flag(t.autoCloseLogin)},
                           {"X-Velgano-Auto-Close-Login-Scr-Time", std::to_string(t.autoCloseLoginTime)},
                           {"X-Velgano-DmLogoff-Exit", Flag(t.logoffOnExit)},
                           {"LogoffUrl", expand("https://{server}/auth/client_logout.jsp")},
                           {"X-Velgano-ShowMessage", user.message}});
    }

    PageAnswer refuse(int code, const char* why) {
        answer_.record.set("outcome", "refused").set("reason", why);
        return page(code, {});
    }

    PageAnswer page(int code, PageFields fields) {
        // "error" and the server name always lead, and the scenario's extra fields always come
        // last, after the caller's fields.
        fields.insert(fields.begin(), {{"error", std::to_string(code)}, {"X-Velgano-GARD", scenario_.serverName}});
        fields.insert(fields.end(), scenario_.extraPageFields.begin(), scenario_.extraPageFields.end());
        answer_.record.set("code", code);
        answer_.body = CommentPage(fields);
        answer_.headers.emplace_back("Content-Type", "text/html; charset=UTF-8");
        // Returned by value, so each call hands back a copy of answer_ as built so far.
        return answer_;
    }

    std::string expand(const std::string& text) const {
        return ExpandPlaceholders(text, context_.serverHost, scenario_.sessionId);
    }

    const FormBody& form_;
    const Scenario& scenario_;
    ServerState& state_;
    const PageContext& context_;
    PageAnswer answer_;
};

}  // namespace

// Comma separated; a missing or empty mac_list gives an empty list.
std::vector<std::string> MacListOf(const FormBody& form) { return SplitList(form.value("mac_list").value_or(""), ","); }

PageAnswer AnswerValidate(const FormBody& form, const Scenario& scenario, ServerState& state,
                          const PageContext& context) {
    // A fresh handler per request, so answer_ never carries fields from another request.
    return ValidateHandler(form, scenario, state, context).run();
}

PageAnswer AnswerLogout(const FormBody& form, const Scenario& scenario, ServerState& state) {
    PageAnswer answer;
    answer.record.set("operation", "logout");
    answer.violations = CheckParameters(form, {"mac_list", "ip_list", "user_key"}, {"session_id"});
    const std::string userKey = form.value("user_key").value_or("");
    PageTiming timing = scenario.timing;
    // The last user entry whose name matches supplies the timing. Without a known session, the
    // scenario's defaults stay.
    if (const UserSession* session = state.sessionByKey(userKey)) {
        answer.record.set("user", session->userName);
        for (const auto& user : scenario.users)
            if (user.name == session->userName) timing = user.timing;
    } else {
        answer.record.set("note", userKey.empty() ? "logout without a user key" : "logout under an unknown user key");
    }
    // Only an error code of 0 logs the MACs out and closes the session. Any other code leaves both
    // as they were and is reported on the page.
    if (scenario.logoutErrorCode == 0) {
        state.setAccess(MacListOf(form), AccessState::LoggedOut);
        state.closeSession(userKey);
    }
    answer.record.set("code", scenario.logoutErrorCode);
    answer.headers.emplace_back("Content-Type", "text/html; charset=UTF-8");
    // Built without page() but in the same order: the error code and server name first, the
    // scenario's extra fields last.
    PageFields fields = {{"error", std::to_string(scenario.logoutErrorCode)},
                         {"X-Velgano-GARD", scenario.serverName},
                         {"X-Velgano-Logout-DHCP-Release-Delay", std::to_string(timing.logoutDhcpReleaseDelay)},
                         {"X-Velgano-Logout-DHCP-Renew-Delay", std::to_string(timing.logoutDhcpRenewDelay)},
                         {"X-Velgano-Logout-VLAN-Change-Delay", std::to_string(timing.logoutVlanChangeDelay)},
                         {"X-Velgano-Auto-Close-Logout-Scr", Flag(timing.autoCloseLogout)},
                         {"X-Velgano-Auto-Close-Logout-Scr-Time", std::to_string(timing.autoCloseLogoutTime)},
                         {"X-Velgano-OOB-HB-Timeout", std::to_string(timing.oobHeartbeatTimeout)}};
    fields.insert(fields.end(), scenario.extraPageFields.begin(), scenario.extraPageFields.end());
    answer.body = CommentPage(fields);
    return answer;
}

}  // namespace gardsim
