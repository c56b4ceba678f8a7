/*
 * Builds and prints the record values. Objects and arrays are held through shared_ptr, so copies
 * of a Json share one container, and a set or push through any copy shows in all of them. set and
 * push first turn a value of another kind into a fresh empty object or array, discarding what it
 * held. dump writes compact JSON with no whitespace. Each string's escaping depends on whether the
 * whole string is valid UTF-8.
 */
#include "logic/Json.h"

#include <cstdio>

namespace gardsim {

Json Json::object() {
    Json json;
    json.value_ = std::make_shared<Members>();
    return json;
}

Json Json::array() {
    Json json;
    json.value_ = std::make_shared<Elements>();
    return json;
}

Json& Json::set(std::string_view key, Json value) {
    if (!std::holds_alternative<std::shared_ptr<Members>>(value_)) *this = object();
    auto& members = *std::get<std::shared_ptr<Members>>(value_);
    // The linear search keeps insertion order. A repeated key replaces its value where it first
    // appeared instead of adding a duplicate.
    for (auto& member : members) {
        if (member.first == key) {
            member.second = std::move(value);
            return *this;
        }
    }
    members.emplace_back(std::string(key), std::move(value));
    return *this;
}

Json& Json::merge(const Json& other) {
    // A non-object other is ignored. An empty object adds nothing, leaving this value unchanged
    // even when it is not an object.
    if (const auto* members = std::get_if<std::shared_ptr<Members>>(&other.value_))
        for (const auto& [key, value] : **members) set(key, value);
    return *this;
}

Json& Json::push(Json value) {
    if (!std::holds_alternative<std::shared_ptr<Elements>>(value_)) *this = array();
    std::get<std::shared_ptr<Elements>>(value_)->push_back(std::move(value));
    return *this;
}

const Json* Json::find(std::string_view key) const {
    if (!std::holds_alternative<std::shared_ptr<Members>>(value_)) return nullptr;
    for (const auto& member : *std::get<std::shared_ptr<Members>>(value_))
        if (member.first == key) return &member.second;
    return nullptr;
}

// Rejects stray continuation bytes, lead bytes of five or more, truncated sequences, overlong
// forms, code points past 0x10FFFF and surrogates.
static bool IsValidUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        size_t extra = 0;
        uint32_t codePoint = 0;
        if (lead < 0x80) { ++i; continue; }
        if ((lead & 0xE0) == 0xC0) { extra = 1; codePoint = lead & 0x1F; }
        else if ((lead & 0xF0) == 0xE0) { extra = 2; codePoint = lead & 0x0F; }
        else if ((lead & 0xF8) == 0xF0) { extra = 3; codePoint = lead & 0x07; }
        else return false;
        if (i + extra >= text.size()) return false;
        for (size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        // Smallest code point each length may carry. Example: C0 80 decodes to 0, which is below
        // 0x80, so it is rejected as overlong.
        static constexpr uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
        if (codePoint < kSmallest[extra] || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

static void DumpString(std::string_view text, std::string& out) {
    const bool escapeHighBytes = !IsValidUtf8(text);
    out += '"';
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (byte < 0x20 || byte == 0x7F || (escapeHighBytes && byte >= 0x80)) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

void Json::dumpTo(std::string& out) const {
    if (std::holds_alternative<std::nullptr_t>(value_)) {
        out += "null";
    } else if (const bool* flag = std::get_if<bool>(&value_)) {
        out += *flag ? "true" : "false";
    } else if (const int64_t* number = std::get_if<int64_t>(&value_)) {
        out += std::to_string(*number);
    } else if (const std::string* text = std::get_if<std::string>(&value_)) {
        DumpString(*text, out);
    } else if (const auto* members = std::get_if<std::shared_ptr<Members>>(&value_)) {
        out += '{';
        bool first = true;
        for (const auto& [key, value] : **members) {
            if (!first) out += ',';
            first = false;
            DumpString(key, out);
            out += ':';
            value.dumpTo(out);
        }
        out += '}';
    } else if (const auto* elements = std::get_if<std::shared_ptr<Elements>>(&value_)) {
        out += '[';
        bool first = true;
        for (const auto& element : **elements) {
            if (!first) out += ',';
            first = false;
            element.dumpTo(out);
        }
        out += ']';
    }
}

std::string Json::dump() const {
    std::string out;
    dumpTo(out);
    return out;
}

}  // namespace gardsim
