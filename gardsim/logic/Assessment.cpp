/*
 * Handles the posture-assessment exchange: it writes the requirement document as XML, enciphers
 * it, and reads the agent's enciphered report back. The output of RequirementDocument goes through
 * EncipherSoftwareList. ReadAssessmentReport deciphers the report and scans it strictly in element
 * order, filling an AssessmentReport with parsed requirements, JSON fields and a list of
 * violations. CompareReportWithRequirements and ReportPasses then take that report together with
 * the same AssessmentSpec that produced the document. The first adds mismatch violations, and the
 * second decides pass or fail from readability and statuses alone.
 */
#include "logic/Assessment.h"

#include "logic/Base64Codec.h"
#include "sys/Rc4.h"

#include <map>
#include <string_view>

namespace gardsim {

namespace {

// Escapes the five XML special characters, so a<b&c becomes a&lt;b&amp;c. Unescaped below reverses
// exactly this set.
std::string EscapeXml(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
    return out;
}

void Element(std::string& out, const char* name, std::string_view text) {
    out += std::string("<") + name + ">" + EscapeXml(text) + "</" + name + ">";
}

// The search resumes after the inserted text, so a replacement that itself contains from is not
// expanded again. With from "{today}" and to "X", "{today}-{today}" becomes "X-X".
std::string Replaced(std::string text, std::string_view from, std::string_view to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

Bytes Rc4(Bytes data, const Bytes& key) {
    // An empty key leaves the bytes as they are. RC4 is its own inverse, so the same call both
    // enciphers and deciphers.
    if (!key.empty()) doRC4(data.data(), data.size(), key.data(), key.size());
    return data;
}

}  // namespace

std::string RequirementDocument(const AssessmentSpec& assessment, const std::string& today) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><requirements>";
    // Header version 1000 and encryption 0 are the same values ReadAssessmentReport demands back
    // in the report.
    Element(xml, "version", "1000");
    Element(xml, "encryption", "0");
    for (const auto& r : assessment.requirements) {
        // The identifier comes first: the agent reads a package whose first child is
        // empty as having no children at all.
        xml += "<package>";
        Element(xml, "id", r.id);
        Element(xml, "name", r.name);
        Element(xml, "version", r.version);
        Element(xml, "description", r.description);
        Element(xml, "type", std::to_string(r.type));
        Element(xml, "optional", std::to_string(r.optional));
        Element(xml, "path", r.path);
        Element(xml, "action", std::to_string(r.action));
        Element(xml, "criteria", r.criteria);
        for (const auto& c : r.checks) {
            xml += "<check>";
            Element(xml, "id", c.id);
            Element(xml, "category", std::to_string(c.category));
            Element(xml, "type", std::to_string(c.type));
            Element(xml, "operation", std::to_string(c.operation));
            Element(xml, "param", c.param);
            // Only check values get the {today} substitution, and every text is XML-escaped.
            Element(xml, "value", Replaced(c.value, "{today}", today));
            Element(xml, "value_type", std::to_string(c.valueType));
            xml += "</check>";
        }
        xml += "</package>";
    }
    xml += "</requirements>";
    return xml;
}

EncipheredSoftwareList EncipherSoftwareList(const std::string& document, const Bytes& derivedKey,
                                            const Bytes& softwareListKey) {
    // Returns two Base64 texts: the derived key enciphered under softwareListKey, then the
    // document enciphered under the derived key. Recovering the document therefore takes
    // softwareListKey first.
    return {EncodeBase64(Rc4(derivedKey, softwareListKey)), EncodeBase64(Rc4(BytesOf(document), derivedKey))};
}

namespace {

// Reads the report front to back; the first element out of place ends the reading.
class ReportScanner {
public:
    explicit ReportScanner(std::string_view text) : text_(text) {}

    bool literal(std::string_view expected) {
        // Once any read has failed, every later read fails too. Only the first error is kept, and
        // every element after it comes back empty.
        if (failed_) return false;
        if (text_.substr(at_, expected.size()) == expected) {
            at_ += expected.size();
            return true;
        }
        failed_ = true;
        // The message shows up to 24 characters found at the failing offset.
        error_ = "expected \"" + std::string(expected) + "\" at offset " + std::to_string(at_) + ", found \"" +
                 std::string(text_.substr(at_, 24)) + "\"";
        return false;
    }

    // Peeks without consuming input or failing, which lets the loops below stop cleanly when no
    // further repeated block follows.
    bool next(std::string_view expected) const { return !failed_ && text_.substr(at_, expected.size()) == expected; }

    // "<name>" text "</name>"; the text is taken as it stands.
    std::string element(const std::string& name) {
        if (!literal("<" + name + ">")) return {};
        const std::string closing = "</" + name + ">";
        // The text runs up to the first matching closing tag, so <id>a</id> returns a and moves
        // past </id>.
        const size_t end = text_.find(closing, at_);
        if (end == std::string_view::npos) {
            failed_ = true;
            error_ = "no \"" + closing + "\" after offset " + std::to_string(at_);
            return {};
        }
        std::string value(text_.substr(at_, end - at_));
        at_ = end + closing.size();
        return value;
    }

    bool atEnd() const { return at_ == text_.size(); }
    bool failed() const { return failed_; }
    const std::string& error() const { return error_; }
    size_t offset() const { return at_; }

private:
    std::string_view text_;
    size_t at_ = 0;
    bool failed_ = false;
    std::string error_;
};

// Escaped text: no raw "<", and every "&" starts one of the five entities.
std::optional<std::string> Unescaped(std::string_view text) {
    static const std::map<std::string, char> entities = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    std::string out;
    // &lt;x&gt; gives <x>. An unknown entity such as &nbsp; or a bare < makes the whole text
    // invalid, while a raw > is accepted.
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '<') return std::nullopt;
        if (text[i] != '&') {
            out += text[i];
            continue;
        }
        bool known = false;
        for (const auto& [entity, character] : entities) {
            if (text.substr(i, entity.size()) == entity) {
                out += character;
                // Skips the rest of the entity; the loop's ++i then moves past its last character.
                i += entity.size() - 1;
                known = true;
                break;
            }
        }
        if (!known) return std::nullopt;
    }
    return out;
}

int StatusNumber(const ReportScanner& in, const std::string& text, std::initializer_list<int> allowed,
                 const std::string& what, std::vector<std::string>& violations) {
    // After a scanning failure no extra violation is added, since the element-order error already
    // covers it.
    if (in.failed()) return 0;
    // The text must be exactly a decimal spelling of an allowed value. "1" passes, but "01" or "
    // 1" give 0 with a violation.
    for (const int value : allowed)
        if (text == std::to_string(value)) return value;
    violations.push_back(what + " \"" + text + "\" is not one of the allowed values");
    return 0;
}

}  // namespace

AssessmentReport ReadAssessmentReport(const std::string& base64, const Bytes& key) {
    AssessmentReport report;
    report.fields = Json::object();
    const auto enciphered = DecodeBase64(base64);
    // A Base64 or key failure returns at once with a single violation, no text and only the empty
    // fields object.
    if (!enciphered) {
        report.violations.push_back("report is not valid Base64");
        return report;
    }
    if (key.empty()) {
        report.violations.push_back("no key was handed out for this report");
        return report;
    }
    // The deciphered text is kept whole in fields, even if the scan below fails.
    report.text = TextOf(Rc4(*enciphered, key));
    report.fields.set("text", report.text);

    ReportScanner in(report.text);
    auto& v = report.violations;
    // fixed demands the exact raw text, and a mismatch is recorded only while scanning still
    // succeeds.
    auto fixed = [&](const std::string& name, const std::string& expected) {
        const std::string value = in.element(name);
        if (!in.failed() && value != expected) v.push_back("<" + name + "> holds \"" + value + "\", expected \"" + expected + "\"");
    };
    // escaped stores the unescaped text in fields. When the text is not validly escaped, it stores
    // the raw text and adds a violation.
    auto escaped = [&](const std::string& name) {
        const std::string value = in.element(name);
        if (in.failed()) return std::string();
        const auto text = Unescaped(value);
        if (!text) v.push_back("<" + name + "> is not escaped");
        report.fields.set(name, text.value_or(value));
        return text.value_or(value);
    };

    // The header elements must appear in exactly this order, and any gap or reordering fails the
    // scan.
    in.literal("<report>");
    fixed("version", "1000");
    fixed("encryption", "0");
    fixed("key", "");
    for (const char* name : {"os_type", "osversion", "build_number", "architecture"}) escaped(name);
    report.userName = escaped("user_name");
    for (const char* name : {"agent", "opswat", "sys_name", "sys_user"}) escaped(name);
    fixed("sys_domain", "n/a");
    fixed("sys_user_domain", "n/a");

    Json products = Json::array();
    // Zero or more <av> blocks follow, each with its six elements in this order.
    while (in.next("<av>")) {
        in.literal("<av>");
        Json product = Json::object();
        for (const char* name : {"av_prod_id", "av_prod_name", "av_prod_version", "av_def_version", "av_def_date",
                                 "av_prod_features"}) {
            const std::string value = in.element(name);
            const auto text = Unescaped(value);
            if (!in.failed() && !text) v.push_back(std::string("<") + name + "> is not escaped");
            product.set(name, text.value_or(value));
        }
        in.literal("</av>");
        products.push(product);
    }
    report.fields.set("products", products);

    Json packages = Json::array();
    while (in.next("<package>")) {
        in.literal("<package>");
        ReportedRequirement requirement;
        requirement.id = in.element("id");  // written unescaped by the agent
        const std::string status = in.element("status");
        // A requirement status may be 0 or 1, while a check status may also be -1.
        requirement.status = StatusNumber(in, status, {0, 1}, "requirement status", v);
        Json checks = Json::array();
        while (in.next("<check>")) {
            in.literal("<check>");
            ReportedCheck check;
            const std::string id = in.element("chk_id");
            const auto text = Unescaped(id);
            if (!in.failed() && !text) v.push_back("<chk_id> is not escaped");
            check.id = text.value_or(id);
            const std::string checkStatus = in.element("chk_status");
            check.status = StatusNumber(in, checkStatus, {-1, 0, 1}, "check status", v);
            in.literal("</check>");
            checks.push(Json::object().set("id", check.id).set("status", check.status));
            requirement.checks.push_back(check);
        }
        in.literal("</package>");
        packages.push(Json::object().set("id", requirement.id).set("status", requirement.status).set("checks", checks));
        report.requirements.push_back(std::move(requirement));
    }
    report.fields.set("requirements", packages);
    in.literal("</report>");
    // Trailing text counts only when the scan itself succeeded.
    if (!in.failed() && !in.atEnd()) v.push_back("text after </report> at offset " + std::to_string(in.offset()));
    if (in.failed()) v.push_back("element order: " + in.error());
    // readable reflects only the scan. Content violations such as a bad status or unescaped text
    // leave it true.
    report.readable = !in.failed();
    return report;
}

void CompareReportWithRequirements(AssessmentReport& report, const AssessmentSpec& assessment) {
    std::map<std::string, int> seen;
    for (const auto& reported : report.requirements) {
        // Counting per id flags a duplicate once, on its second appearance, however often it
        // repeats.
        if (++seen[reported.id] == 2) report.violations.push_back("requirement \"" + reported.id + "\" reported twice");
        const RequirementSpec* sent = nullptr;
        // If the spec repeats an id, the last matching entry is the one compared.
        for (const auto& r : assessment.requirements)
            if (r.id == reported.id) sent = &r;
        if (!sent) {
            report.violations.push_back("requirement \"" + reported.id + "\" was never sent");
            continue;
        }
        std::vector<std::string> expected, got;
        for (const auto& c : sent->checks) expected.push_back(c.id);
        for (const auto& c : reported.checks) got.push_back(c.id);
        // Check ids must match in count and order, so spec [a, b] against a report of [b, a] or
        // [a] is a violation.
        if (expected != got)
            report.violations.push_back("requirement \"" + reported.id + "\" does not report its checks in document order");
    }
    // Runs after all reported entries have been checked: each spec requirement with no reported
    // entry is reported missing.
    for (const auto& r : assessment.requirements)
        if (seen.count(r.id) == 0) report.violations.push_back("requirement \"" + r.id + "\" missing from the report");
}

bool ReportPasses(const AssessmentReport& report, const AssessmentSpec& assessment) {
    // Violations play no part here; only readability and statuses count.
    if (!report.readable) return false;
    for (const auto& r : assessment.requirements) {
        // Optional requirements are skipped. Each mandatory one passes if any reported entry with
        // its id has status 1, so with an empty spec a readable report passes.
        if (r.optional != 0) continue;
        bool passed = false;
        for (const auto& reported : report.requirements)
            if (reported.id == r.id && reported.status == 1) passed = true;
        if (!passed) return false;
    }
    return true;
}

}  // namespace gardsim
