#pragma once

// Declarations that give a C++ type its JSON form, its decoding rules and its debug form at once.
// See docs/json.md for examples.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <tuple>
#include <type_traits>

namespace quarvane::json {

// ---- records ---------------------------------------------------------------------------------------

enum FieldFlag : std::uint8_t {
    kFieldDefault = 1,    // a missing key (or a missing trailing array value) keeps the default
    kFieldSkipAbsent = 2, // an absent optional is left out when writing
    kFieldSkipEmpty = 4,  // an empty container is left out when writing (implies kFieldDefault)
};

// One named member of a record.
template <class T, class M>
struct Field {
    using Owner = T;
    using Member = M;
    static constexpr bool is_flatten = false;
    std::string_view name;
    M T::*member;
    std::uint8_t flags = 0;

    // When the key is missing the member keeps the value it has in a default-constructed record.
    constexpr Field defaulted() const { return with(kFieldDefault); }
    // Written only when the optional member holds a value.
    constexpr Field skip_if_absent() const { return with(kFieldSkipAbsent); }
    // Written only when the container member is not empty; read as empty when missing.
    constexpr Field skip_if_empty() const { return with(kFieldSkipEmpty | kFieldDefault); }

private:
    constexpr Field with(std::uint8_t f) const {
        Field copy = *this;
        copy.flags = static_cast<std::uint8_t>(copy.flags | f);
        return copy;
    }
};

template <class T, class M>
constexpr Field<T, M> field(std::string_view name, M T::*member) {
    return Field<T, M>{name, member, 0};
}

// An embedded record whose keys stand directly in the enclosing object. It is decoded when the
// enclosing object closes, from the keys the enclosing record did not know, in text order.
// `name` only labels the member in the debug form.
template <class T, class M>
struct Flatten {
    using Owner = T;
    using Member = M;
    static constexpr bool is_flatten = true;
    std::string_view name;
    M T::*member;
};

template <class T, class M>
constexpr Flatten<T, M> flatten(std::string_view name, M T::*member) {
    return Flatten<T, M>{name, member};
}

// A record: an object of its fields in declaration order; readable as an object (any key order) or,
// without flattened members, as an array of its values in declaration order.
template <class T, class... Fs>
struct Record {
    using Type = T;
    static constexpr std::size_t size = sizeof...(Fs);
    static constexpr bool has_flatten = (Fs::is_flatten || ...);
    std::string_view name;
    std::tuple<Fs...> fields;
    bool whole_default = false;

    // Every missing field (and every missing trailing array value) keeps its default.
    constexpr Record defaulted() const {
        Record copy = *this;
        copy.whole_default = true;
        return copy;
    }
};

template <class T, class... Fs>
constexpr Record<T, Fs...> record(std::string_view name, Fs... fields) {
    return Record<T, Fs...>{name, std::tuple<Fs...>(fields...), false};
}

// A record written as an array of its members ("tuple struct").
template <class T, class... Ms>
struct TupleRecord {
    using Type = T;
    static constexpr std::size_t size = sizeof...(Ms);
    std::string_view name;
    std::tuple<Ms T::*...> members;
};

template <class T, class... Ms>
constexpr TupleRecord<T, Ms...> tuple_record(std::string_view name, Ms T::*... members) {
    return TupleRecord<T, Ms...>{name, std::tuple<Ms T::*...>(members...)};
}

// ---- alternatives of a std::variant enumeration (externally tagged) -------------------------------

enum class Shape : std::uint8_t { Unit, Newtype, Tuple, Struct };

template <class T>
struct UnitVariant {
    using Type = T;
    static constexpr Shape shape = Shape::Unit;
    std::string_view name;
};

template <class T, class M>
struct NewtypeVariant {
    using Type = T;
    static constexpr Shape shape = Shape::Newtype;
    std::string_view name;
    M T::*member;
};

template <class T, class... Ms>
struct TupleVariant {
    using Type = T;
    static constexpr Shape shape = Shape::Tuple;
    static constexpr std::size_t size = sizeof...(Ms);
    std::string_view name;
    std::tuple<Ms T::*...> members;
};

template <class T, class... Fs>
struct StructVariant {
    using Type = T;
    static constexpr Shape shape = Shape::Struct;
    std::string_view name;
    Record<T, Fs...> record;
};

template <class T>
constexpr UnitVariant<T> unit_variant(std::string_view name) {
    return UnitVariant<T>{name};
}
template <class T, class M>
constexpr NewtypeVariant<T, M> newtype_variant(std::string_view name, M T::*member) {
    return NewtypeVariant<T, M>{name, member};
}
template <class T, class... Ms>
constexpr TupleVariant<T, Ms...> tuple_variant(std::string_view name, Ms T::*... members) {
    return TupleVariant<T, Ms...>{name, std::tuple<Ms T::*...>(members...)};
}
template <class T, class... Fs>
constexpr StructVariant<T, Fs...> struct_variant(std::string_view name, Fs... fields) {
    return StructVariant<T, Fs...>{name, Record<T, Fs...>{name, std::tuple<Fs...>(fields...), false}};
}

// A struct that holds one std::variant enumeration and has that variant's JSON form ("wrapped
// variant"), the shape of every message struct:
//   struct InfoUpdate {
//       std::variant<Traffic, Pollution> value;
//       static constexpr auto json_wrapped() { return json::wrapped(&InfoUpdate::value); }
//   };
template <class W, class V>
struct Wrapped {
    using Type = W;
    using Variant = V;
    V W::*member;
};

template <class W, class V>
constexpr Wrapped<W, V> wrapped(V W::*member) {
    return Wrapped<W, V>{member};
}

// Facts about a std::variant enumeration, by specialisation:
//   template <> struct json::EnumInfo<SaveBuildingEntry> {
//       static constexpr std::string_view name = "SaveBuildingEntry";
//       static constexpr bool untagged = true;
//   };
// `name` appears in messages ("tuple variant NAME::Variant with 2 elements", untagged mismatch).
// `untagged`: written as the chosen alternative's own form, read by trying the alternatives in order.
template <class V>
struct EnumInfo {
    static constexpr std::string_view name = "";
    static constexpr bool untagged = false;
};

// ---- plain enumerations ----------------------------------------------------------------------------

// Names of a C++ enum whose values are 0..N-1, declared once with a function found by ADL:
//   constexpr auto json_enum(ZoneType) {
//       return json::EnumNames<ZoneType, 3>{"ZoneType", {"residential", "commercial", "industrial"},
//                                           {"Residential", "Commercial", "Industrial"}};
//   }
// `names` are the JSON names; `debug_names` (optional, may be left empty) the debug form's names.
template <class E, std::size_t N>
struct EnumNames {
    using Type = E;
    static constexpr std::size_t size = N;
    std::string_view type_name;
    std::array<std::string_view, N> names;
    std::array<std::string_view, N> debug_names{};

    constexpr std::string_view debug_name(std::size_t i) const {
        return debug_names[i].empty() ? names[i] : debug_names[i];
    }
};

// ---- detection -------------------------------------------------------------------------------------

template <class T>
concept DescribedRecord = requires {
    T::json_record();
};

template <class T>
concept DescribedVariant = requires {
    T::json_variant();
};

template <class T>
concept DescribedWrapper = requires {
    T::json_wrapped().member;
};

template <class E>
concept NamedEnum = std::is_enum_v<E> && requires(E e) {
    json_enum(e);
};

} // namespace quarvane::json
