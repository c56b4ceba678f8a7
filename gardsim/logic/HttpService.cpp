/*
 * Routes one parsed HTTP request to the simulated server's answers by path and method: discovery
 * and its landing page, the Base64 login-status query, the validate and logout form posts,
 * configured downloads, and a 404 for the rest. Paths come from the fixed constants or from
 * scenario URLs, which are expanded with the server host and session id and then cut down to their
 * path. Each answer carries a Json record and a violation list. The secure flag only adds
 * violations and never refuses a request.
 */
#include "logic/HttpService.h"

#include "logic/Base64Codec.h"
#include "logic/FormBody.h"
#include "logic/LoginService.h"
#include "logic/ServerPage.h"
#include "logic/TextRules.h"
#include "logic/VeskService.h"

namespace gardsim {

namespace {

const char* const kDiscoveryPath = "/auth/discovery";
const char* const kVeskPath = "/auth/vesk";
const char* const kValidatePath = "/auth/velgano_validate.jsp";
const char* const kLogoutPath = "/auth/client_logout.jsp";

// Sets the status, the text plus a trailing newline, and a UTF-8 plain-text Content-Type.
PageAnswer Plain(int status, const std::string& text) {
    PageAnswer answer;
    answer.status = status;
    answer.body = text + "\n";
    answer.headers.emplace_back("Content-Type", "text/plain; charset=UTF-8");
    return answer;
}

// The plain discovery answer: the agent wraps the whole body in one comment, so it
// must be exactly "key=name", without a line break.
PageAnswer NameBody(const char* key, const Scenario& scenario) {
    // Plain supplies the status and Content-Type. Its "\n" body is then overwritten, so the name
    // line ends without a break.
    PageAnswer answer = Plain(200, "");
    answer.body = std::string(key) + "=" + scenario.serverName;
    return answer;
}

std::string Expand(const std::string& text, const Scenario& scenario, const PageContext& context) {
    return ExpandPlaceholders(text, context.serverHost, scenario.sessionId);
}

PageAnswer Discovery(const Scenario& scenario, const PageContext& context) {
    const std::string target = Expand(scenario.discovery.url, scenario, context);
    PageAnswer answer;
    switch (scenario.discovery.mode) {
    case DiscoveryMode::Gard:
        answer = NameBody("X-Velgano-GARD", scenario);
        answer.record.set("mode", "gard");
        break;
    case DiscoveryMode::Pylo:
        answer = NameBody("X-PYLO-PDP", scenario);
        answer.record.set("mode", "pylo");
        break;
    case DiscoveryMode::Refresh:
        answer.body = RefreshPage(target);
        answer.headers.emplace_back("Content-Type", "text/html; charset=UTF-8");
        answer.record.set("mode", "refresh").set("target", target);
        break;
    case DiscoveryMode::Redirect:
        // The redirect has an empty body. A later GET on the Location path is answered by the
        // landing branch of AnswerHttpRequest.
        answer.status = 302;
        answer.headers.emplace_back("Location", target);
        answer.record.set("mode", "redirect").set("target", target);
        break;
    }
    // Set after the mode fields, so "operation" follows "mode" and "target" in the record, because
    // set appends new keys in insertion order.
    answer.record.set("operation", "discovery");
    return answer;
}

// Only the Refresh and Redirect modes point elsewhere, so only they have a landing path: the path
// of the expanded discovery URL. The discovery path itself never counts as a landing.
bool IsDiscoveryLanding(const std::string& path, const Scenario& scenario, const PageContext& context) {
    if (scenario.discovery.mode != DiscoveryMode::Refresh && scenario.discovery.mode != DiscoveryMode::Redirect)
        return false;
    return path == PathOfUrl(Expand(scenario.discovery.url, scenario, context)) && path != kDiscoveryPath;
}

// Only dynamic URLs that name no file are matched here; those with a file are downloads, which
// DownloadFor finds. Example: a type-0 entry whose URL path is /x/login makes a POST to /x/login a
// validate post.
bool IsDynamicPath(const std::string& path, int type, const Scenario& scenario, const PageContext& context) {
    for (const auto& dynamicUrl : scenario.dynamicUrls)
        if (dynamicUrl.type == type && dynamicUrl.file.empty() && !dynamicUrl.url.empty() &&
            PathOfUrl(Expand(dynamicUrl.url, scenario, context)) == path)
            return true;
    return false;
}

// An exact entry in scenario.downloads wins over a dynamic URL with a file. An empty result means
// there is no download.
std::string DownloadFor(const std::string& path, const Scenario& scenario, const PageContext& context) {
    const auto found = scenario.downloads.find(path);
    if (found != scenario.downloads.end()) return found->second;
    for (const auto& dynamicUrl : scenario.dynamicUrls)
        if (!dynamicUrl.file.empty() && PathOfUrl(Expand(dynamicUrl.url, scenario, context)) == path) return dynamicUrl.file;
    return {};
}

PageAnswer VeskOverHttps(const HttpRequest& request, bool secure, const Scenario& scenario, ServerState& state,
                         const VeskAsker& asker) {
    std::vector<std::string> violations;
    if (!secure) violations.push_back("login-status query over plain HTTP");
    std::string text(request.body.begin(), request.body.end());
    // A body without the trailing zero byte is still decoded whole after the violation is noted. A
    // body with it loses that byte first.
    if (text.empty() || text.back() != '\0') violations.push_back("body does not end in a zero byte");
    else text.pop_back();
    const auto packet = DecodeBase64(text);
    if (!packet) {
        PageAnswer answer = Plain(400, "the body is not Base64");
        answer.violations = violations;
        answer.violations.push_back("body is not Base64 text");
        answer.record.set("operation", "login status");
        return answer;
    }
    const VeskOutcome outcome = AnswerVeskRequest(*packet, VeskTransport::Https, scenario, state, asker);
    // Record and violations are filled even for the 400, so the log shows why the Vesk request
    // failed.
    PageAnswer answer = outcome.answer ? Plain(200, "") : Plain(400, "the Vesk request cannot be answered");
    answer.violations = violations;
    answer.record.set("operation", "login status").merge(outcome.record);
    // Any operation other than 17 is still answered and only noted as a violation.
    if (outcome.request && outcome.request->operation != 17)
        answer.violations.push_back("operation " + std::to_string(outcome.request->operation) + " over HTTPS, expected 17");
    if (!outcome.answer) return answer;
    answer.body = EncodeBase64(*outcome.answer);
    // The index must lie within tripleDesKeys, because at() throws std::out_of_range otherwise.
    if (scenario.handOutKeyIndex) {
        answer.headers.emplace_back("X-Velgano-VESKKey", EncodeBase64(scenario.tripleDesKeys.at(*scenario.handOutKeyIndex)));
        answer.headers.emplace_back("X-Velgano-VESKKeyIndex", std::to_string(*scenario.handOutKeyIndex));
        answer.record.set("keyIndex", *scenario.handOutKeyIndex);
    }
    return answer;
}

PageAnswer FormPost(const HttpRequest& request, bool secure, bool logout, const Scenario& scenario,
                    ServerState& state, const PageContext& context) {
    const FormBody form = ReadFormBody(request.body, true);
    PageAnswer answer = logout ? AnswerLogout(form, scenario, state) : AnswerValidate(form, scenario, state, context);
    // Form-parsing violations are placed before the handler's own.
    answer.violations.insert(answer.violations.begin(), form.violations.begin(), form.violations.end());
    if (!secure) answer.violations.push_back("credentials posted over plain HTTP");
    // The comparison is exact, so a missing header, or the right type with a parameter such as a
    // charset, counts as a violation.
    if (request.header("Content-Type") != "application/x-www-form-urlencoded")
        answer.violations.push_back("Content-Type is not application/x-www-form-urlencoded");
    Json params = Json::array();
    for (const auto& field : form.fields)
        params.push(Json::array().push(field.key).push(field.key == "password" ? std::string("*") : field.value));
    answer.record.set("params", params);
    return answer;
}

}  // namespace

// Masks only the first "password=" that starts the body or follows '&'. Example:
// "user=a&password=secret&x=1" becomes "user=a&password=*&x=1", while "oldpassword=x" is passed
// over because 'd' precedes the match.
std::string MaskedFormText(const Bytes& body) {
    std::string text(body.begin(), body.end());
    for (size_t at = 0; (at = text.find("password=", at)) != std::string::npos; at += 9) {
        if (at != 0 && text[at - 1] != '&') continue;
        const size_t start = at + 9;
        const size_t end = text.find_first_of("&", start);
        text.replace(start, (end == std::string::npos ? text.size() : end) - start, "*");
        break;
    }
    return text;
}

PageAnswer AnswerHttpRequest(const HttpRequest& request, bool secure, const Scenario& scenario, ServerState& state,
                             const PageContext& context, const VeskAsker& asker) {
    const std::string& path = request.path;
    const bool get = request.method == "GET";
    const bool post = request.method == "POST";

    // Order matters: a GET on the discovery path never reaches the landing check or the download
    // lookup.
    if (path == kDiscoveryPath && get) return Discovery(scenario, context);
    if (IsDiscoveryLanding(path, scenario, context) && get) {
        PageAnswer answer = NameBody("X-Velgano-GARD", scenario);
        answer.record.set("operation", "discovery landing");
        return answer;
    }
    // A known path with the wrong method falls through to the download lookup and, when there is
    // no file, to the 404.
    if (path == kVeskPath && post) return VeskOverHttps(request, secure, scenario, state, asker);
    // Dynamic URLs of type 0 share the validate handler, and those of type 6 share the logout one.
    if ((path == kValidatePath || IsDynamicPath(path, 0, scenario, context)) && post)
        return FormPost(request, secure, false, scenario, state, context);
    if ((path == kLogoutPath || IsDynamicPath(path, 6, scenario, context)) && post)
        return FormPost(request, secure, true, scenario, state, context);
    const std::string file = DownloadFor(path, scenario, context);
    if (!file.empty() && get) {
        PageAnswer answer;
        // Only the file name is set here; the body stays empty.
        answer.fileToServe = file;
        answer.headers.emplace_back("Content-Type", "application/octet-stream");
        answer.record.set("operation", "download").set("file", file);
        return answer;
    }
    PageAnswer answer = Plain(404, "not found");
    answer.record.set("operation", "unknown");
    return answer;
}

}  // namespace gardsim
