/*
 * Parses the agent's form bodies and judges them. ReadFormBody checks and strips the zero
 * terminator, splits on "&" and "=", and percent-decodes each value. CheckEncoding then compares
 * each raw value with the agent's encoding rules for its key, and every problem lands in the
 * FormBody's violations list. CheckParameters takes the parsed fields and checks them against the
 * canonical order and a request's required and optional keys. It reports duplicates, unknown,
 * unexpected or misplaced keys, and missing ones.
 */
#include "logic/FormBody.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace gardsim {

const FormField* FormBody::find(const std::string& key) const {
    // A linear scan, so when a key is sent twice the first occurrence wins.
    for (const auto& field : fields)
        if (field.key == key) return &field;
    return nullptr;
}

std::optional<std::string> FormBody::value(const std::string& key) const {
    const FormField* field = find(key);
    if (!field) return std::nullopt;
    return field->value;
}

static int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::optional<std::string> PercentDecode(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%') {
            // An escape needs two characters after "%", so "%4" at the end or "%G1" returns none.
            if (i + 2 >= text.size()) return std::nullopt;
            const int high = HexValue(text[i + 1]);
            const int low = HexValue(text[i + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// URLEncode leaves letters and digits and writes everything else as "%" and two
// upper-case hexadecimal digits.
static bool IsAgentEncoded(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (std::isalnum(static_cast<unsigned char>(c))) continue;
        // Anything other than a letter or digit must start a full escape. "a%2f" fails because
        // lower-case hexadecimal digits are refused.
        if (c != '%' || i + 2 >= text.size()) return false;
        for (size_t k = 1; k <= 2; ++k) {
            const char digit = text[i + k];
            if (!((digit >= '0' && digit <= '9') || (digit >= 'A' && digit <= 'F'))) return false;
        }
        i += 2;
    }
    return true;
}

static bool AllOf(std::string_view text, int (*test)(int)) {
    return std::all_of(text.begin(), text.end(), [test](char c) { return test(static_cast<unsigned char>(c)) != 0; });
}

static void CheckEncoding(const FormField& field, std::vector<std::string>& violations) {
    const std::string& key = field.key;
    auto complain = [&](const std::string& what) { violations.push_back("\"" + key + "\" " + what); };
    if (key == "ops") {
        // The raw form is judged, not the decoded one, and it must be a non-empty run of digits.
        if (field.raw.empty() || !AllOf(field.raw, ::isdigit)) complain("is not a decimal number");
    } else if (key == "supportmacaup") {
        if (field.raw != "true") complain("is not \"true\"");
    } else if (key == "user_key") {
        // Sent back as issued; ours are letters and digits.
        if (!AllOf(field.raw, ::isalnum)) complain("holds characters the server never issues");
    } else if (key.starts_with("avp")) {
        // Values joined by ":!:" are judged one by one, so the separator's own characters never
        // count against the encoding. "a%20b:!:c" passes.
        std::string_view rest = field.raw;
        for (;;) {
            const size_t separator = rest.find(":!:");
            if (!IsAgentEncoded(rest.substr(0, separator))) complain("holds a value that is not URL-encoded");
            if (separator == std::string_view::npos) break;
            rest.remove_prefix(separator + 3);
        }
    } else if (!IsAgentEncoded(field.raw)) {
        complain("is not URL-encoded (letters and digits, the rest as %XX)");
    }
    // This runs after the branch above, so mac_list is judged both as URL-encoded text and for
    // lower-case letters. "00%3Aab" fails the second test.
    if (key == "mac_list" && !AllOf(field.raw, [](int c) { return islower(c) ? 0 : 1; })) complain("is not upper-cased");
}

FormBody ReadFormBody(const Bytes& body, bool terminated) {
    FormBody form;
    std::string text(body.begin(), body.end());
    if (terminated) {
        // A missing terminator is only noted, and the body is still parsed whole.
        if (text.empty() || text.back() != '\0') form.violations.push_back("body does not end in a zero byte");
        else text.pop_back();
    }
    if (text.find('\0') != std::string::npos) {
        form.violations.push_back("body holds a zero byte before its end");
        // Everything from the first inner zero byte onward is dropped before splitting.
        text.erase(text.find('\0'));
    }
    // An empty body yields no fields rather than one empty pair.
    if (text.empty()) return form;
    size_t start = 0;
    while (start <= text.size()) {
        // Looping while start <= size lets a trailing "&" produce a final empty pair, which then
        // draws the empty-name violation. "a=1&" gives fields "a" and "".
        const size_t end = std::min(text.find('&', start), text.size());
        const std::string pair = text.substr(start, end - start);
        const size_t equals = pair.find('=');
        FormField field;
        field.key = pair.substr(0, equals);
        field.raw = equals == std::string::npos ? "" : pair.substr(equals + 1);
        if (equals == std::string::npos) form.violations.push_back("parameter \"" + field.key + "\" has no \"=\"");
        if (field.key.empty()) form.violations.push_back("empty parameter name");
        const auto decoded = PercentDecode(field.raw);
        if (!decoded) form.violations.push_back("\"" + field.key + "\" holds a broken percent escape");
        // A broken escape keeps the raw text as the value, so later lookups still find something.
        field.value = decoded.value_or(field.raw);
        CheckEncoding(field, form.violations);
        form.fields.push_back(std::move(field));
        start = end + 1;
    }
    return form;
}

const std::vector<std::string>& CanonicalParameterOrder() {
    static const std::vector<std::string> order = {
        "username", "password", "provider", "os", "osversion", "architecture", "mac_list",
        "ip_list", "cm", "ops", "avpid", "avpname", "avpversion", "avpfeatures",
        "user_key", "dm_report", "state", "session_id", "supportmacaup"};
    return order;
}

std::vector<std::string> CheckParameters(const FormBody& form, const std::vector<std::string>& required,
                                         const std::vector<std::string>& optional) {
    std::vector<std::string> violations;
    const auto& order = CanonicalParameterOrder();
    std::set<std::string> seen;
    long lastRank = -1;
    for (const auto& field : form.fields) {
        // An unlisted key gets a rank equal to order.size().
        const auto rank = std::find(order.begin(), order.end(), field.key) - order.begin();
        const bool allowed = std::count(required.begin(), required.end(), field.key) +
                                 std::count(optional.begin(), optional.end(), field.key) > 0;
        // The tests are chained, so each field draws at most one of these violations, with repeats
        // checked first.
        if (!seen.insert(field.key).second) {
            violations.push_back("\"" + field.key + "\" sent twice");
        } else if (rank == static_cast<long>(order.size())) {
            violations.push_back("unknown parameter \"" + field.key + "\"");
        } else if (!allowed) {
            violations.push_back("\"" + field.key + "\" does not belong to this request");
        } else if (rank < lastRank) {
            violations.push_back("\"" + field.key + "\" comes after \"" + order[static_cast<size_t>(lastRank)] + "\"");
        }
        // lastRank only rises and ignores unknown keys. For "os", "username", "provider", both
        // later keys are flagged: "provider" (rank 2) is still compared with "os" (rank 3).
        if (rank < static_cast<long>(order.size())) lastRank = std::max<long>(lastRank, rank);
    }
    for (const auto& key : required)
        if (seen.count(key) == 0) violations.push_back("\"" + key + "\" missing");
    return violations;
}

}  // namespace gardsim
