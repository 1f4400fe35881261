#pragma once

#include "core/base/json/error.h"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace quarvane::json {

class Reader;
class Value;

using Array = std::vector<Value>;
// An object keeps its members in text order, duplicates included.
using Object = std::vector<std::pair<std::string, Value>>;

// A JSON value parsed whole into memory: the buffered form used for flattened records, untagged
// choices, internally tagged records and the save reader. Numbers are kept as the text wrote them:
// u64 for a non-negative integer that fits, i64 for a negative one that fits, else f64.
class Value {
public:
    using Storage =
        std::variant<std::nullptr_t, bool, std::uint64_t, std::int64_t, double, std::string, Array, Object>;
    enum class Kind : std::uint8_t { Null, Bool, U64, I64, F64, String, Array, Object };

    Value() : v_(nullptr) {}
    Value(std::nullptr_t) : v_(nullptr) {}
    Value(bool b) : v_(b) {}
    Value(std::uint64_t u) : v_(u) {}
    Value(std::int64_t i) : v_(i) {}
    Value(double d) : v_(d) {}
    Value(std::string s) : v_(std::move(s)) {}
    Value(const char* s) : v_(std::string(s)) {}
    Value(Array a) : v_(std::move(a)) {}
    Value(Object o) : v_(std::move(o)) {}

    Kind kind() const { return static_cast<Kind>(v_.index()); }
    bool is_null() const { return kind() == Kind::Null; }
    const bool* as_bool() const { return std::get_if<bool>(&v_); }
    const std::uint64_t* as_u64() const { return std::get_if<std::uint64_t>(&v_); }
    const std::int64_t* as_i64() const { return std::get_if<std::int64_t>(&v_); }
    const double* as_f64() const { return std::get_if<double>(&v_); }
    const std::string* as_string() const { return std::get_if<std::string>(&v_); }
    const Array* as_array() const { return std::get_if<Array>(&v_); }
    const Object* as_object() const { return std::get_if<Object>(&v_); }
    Array* as_array() { return std::get_if<Array>(&v_); }
    Object* as_object() { return std::get_if<Object>(&v_); }
    // The first member named `key` of an object, or null.
    const Value* find(std::string_view key) const;

    const Storage& storage() const { return v_; }
    Storage& storage() { return v_; }
    // What this value is, in the words of an "invalid type" message.
    Unexpected unexpected() const;

    friend bool operator==(const Value&, const Value&) = default;

private:
    Storage v_;
};

// Parses one whole text (only whitespace may follow the value). At most 127 arrays and objects may be
// open at once; the 128th is refused with "recursion limit exceeded".
std::expected<Value, Error> parse(std::string_view text);
// Reads one value of any kind at the reader's position, within the reader's nesting limit.
bool read_value(Reader& reader, Value& out);
// Passes over one value exactly as read_value reads it (the same errors, the nesting limit included)
// without building it, for a value that must meet read_value's rules but is not kept.
bool check_value(Reader& reader);

} // namespace quarvane::json
