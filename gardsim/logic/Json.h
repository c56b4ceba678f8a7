#pragma once
// A small JSON value that keeps object members in insertion order, for the record
// lines (readers see the fields in the order the request carried them). Text that is
// not valid UTF-8 is written with each byte above 0x7F as a \u00XX escape, so every
// line stays valid JSON.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace gardsim {

class Json {
public:
    Json() : value_(nullptr) {}
    Json(std::nullptr_t) : value_(nullptr) {}
    Json(bool value) : value_(value) {}
    Json(int value) : value_(static_cast<int64_t>(value)) {}
    Json(unsigned value) : value_(static_cast<int64_t>(value)) {}
    Json(int64_t value) : value_(value) {}
    Json(uint64_t value) : value_(static_cast<int64_t>(value)) {}
    Json(const char* value) : value_(std::string(value)) {}
    Json(std::string value) : value_(std::move(value)) {}
    Json(std::string_view value) : value_(std::string(value)) {}

    static Json object();
    static Json array();

    // Object: sets a member (replacing one of the same name in place).
    Json& set(std::string_view key, Json value);
    // Object: sets every member of another object, in its order.
    Json& merge(const Json& other);
    // Array: appends.
    Json& push(Json value);

    bool isNull() const { return std::holds_alternative<std::nullptr_t>(value_); }
    // Object member, or nullptr.
    const Json* find(std::string_view key) const;

    std::string dump() const;

private:
    using Members = std::vector<std::pair<std::string, Json>>;
    using Elements = std::vector<Json>;
    std::variant<std::nullptr_t, bool, int64_t, std::string, std::shared_ptr<Members>, std::shared_ptr<Elements>> value_;

    void dumpTo(std::string& out) const;
};

}  // namespace gardsim
