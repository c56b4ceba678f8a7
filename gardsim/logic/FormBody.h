#pragma once
// The agent's form posts: "key=value" pairs joined by "&", the whole followed by one
// zero byte. Reading keeps the pairs in order and notes every departure from the
// agent's encoding rules.
#include "logic/Bytes.h"

#include <optional>
#include <string>
#include <vector>

namespace gardsim {

struct FormField {
    std::string key;
    std::string raw;    // as sent
    std::string value;  // percent escapes undone
};

struct FormBody {
    std::vector<FormField> fields;
    std::vector<std::string> violations;

    const FormField* find(const std::string& key) const;
    std::optional<std::string> value(const std::string& key) const;
};

// `terminated`: the body must end in exactly one zero byte (POST bodies do).
FormBody ReadFormBody(const Bytes& body, bool terminated);

// Percent escapes undone; "+" is a space. None for a broken escape.
std::optional<std::string> PercentDecode(std::string_view text);

// The order the agent appends parameters in; a key not listed is unknown.
const std::vector<std::string>& CanonicalParameterOrder();

// Violations for keys out of canonical order, repeated, unknown, missing from
// `required` or outside `required` + `optional`.
std::vector<std::string> CheckParameters(const FormBody& form, const std::vector<std::string>& required,
                                         const std::vector<std::string>& optional);

}  // namespace gardsim
