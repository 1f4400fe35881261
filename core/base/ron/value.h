#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace quarvane::ron {

class Value;
struct Field;
struct MapEntry;

// "()"
struct Unit {
    bool operator==(const Unit&) const = default;
};
// A bare identifier: a unit record or a unit variant.
struct Name {
    std::string name;
    bool operator==(const Name&) const = default;
};
// None (empty) or Some(value) (one element).
struct Optional {
    std::vector<Value> value;
    bool operator==(const Optional&) const;
};
struct List {
    std::vector<Value> items;
    bool operator==(const List&) const;
};
// Entries in the order written; a generic map keeps repeated keys.
struct Map {
    std::vector<MapEntry> entries;
    bool operator==(const Map&) const;
};
// "(a, b)", or with a name "Name(a, b)": a tuple, a tuple record or a variant with a payload.
struct Tuple {
    std::string name;
    std::vector<Value> items;
    bool operator==(const Tuple&) const;
};
// "(field: value, ...)", or with a name: a record, or a variant whose record payload is inlined.
struct Struct {
    std::string name;
    std::vector<Field> fields;
    bool operator==(const Struct&) const;
};

// A value of the object notation read without knowing its type. Integers that fit a signed 64-bit
// integer are held as one; larger positive ones as unsigned.
class Value {
public:
    using Storage = std::variant<Unit, bool, std::int64_t, std::uint64_t, double, std::string, Name, Optional,
                                 List, Map, Tuple, Struct>;

    Value() = default;
    template <class T>
    requires std::is_constructible_v<Storage, T&&> Value(T&& v) : data(std::forward<T>(v)) {}

    template <class T>
    bool is() const {
        return std::holds_alternative<T>(data);
    }
    template <class T>
    const T& as() const {
        return std::get<T>(data);
    }
    template <class T>
    T& as() {
        return std::get<T>(data);
    }

    bool operator==(const Value&) const;

    Storage data;
};

struct Field {
    std::string name;
    Value value;
    bool operator==(const Field&) const;
};

struct MapEntry {
    Value key;
    Value value;
    bool operator==(const MapEntry&) const;
};

} // namespace quarvane::ron
