#pragma once

// Declarations that give a C++ type its object-notation form once: the reader and the writer both
// follow them (core/base/ron/typed.h). See docs/object-notation.md for examples.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <tuple>

namespace quarvane::ron {

// ---- records ---------------------------------------------------------------------------------------

// One named member of a record. A field is optional in the text (it keeps the value the record had
// before reading) unless marked required.
template <class T, class M>
struct FieldDecl {
    using Owner = T;
    using Member = M;
    std::string_view name;
    M T::*member;
    bool is_required = false;
    bool (*accepts)(const M&) = nullptr;

    // A text without this field is refused ("Unexpected missing field `name`").
    constexpr FieldDecl required() const {
        FieldDecl copy = *this;
        copy.is_required = true;
        return copy;
    }
    // A value that reads but that `valid` refuses is not stored: the field keeps the value it had, and
    // the reader lists the field's name among the refused ones (see read_text).
    constexpr FieldDecl valid_if(bool (*valid)(const M&)) const {
        FieldDecl copy = *this;
        copy.accepts = valid;
        return copy;
    }
};

template <class T, class M>
constexpr FieldDecl<T, M> field(std::string_view name, M T::*member) {
    return FieldDecl<T, M>{name, member, false, nullptr};
}

// A record "Name(field: value, ...)": fields in any order, each at most once, written in declaration
// order. A field of another name is refused unless the record skips unknown fields.
template <class T, class... Fs>
struct Record {
    using Type = T;
    static constexpr std::size_t size = sizeof...(Fs);
    static_assert(size <= 64, "the reader tracks a record's fields in one 64-bit mask");
    std::string_view name;
    std::tuple<Fs...> fields;
    bool skips_unknown = false;

    // Fields of other names are passed over, whatever their value.
    constexpr Record skip_unknown() const {
        Record copy = *this;
        copy.skips_unknown = true;
        return copy;
    }
};

template <class T, class... Fs>
constexpr Record<T, Fs...> record(std::string_view name, Fs... fields) {
    return Record<T, Fs...>{name, std::tuple<Fs...>(fields...), false};
}

// A record written as a tuple of its members: "(a, b, c)", exactly that many.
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

// Where a type's declaration is found: a static member function `ron_record()` returning a record()
// or tuple_record(), or, for a type that cannot hold one (a record of the flat C interface), a
// specialisation of RecordOf with `static constexpr auto value = ron::record<T>(...)`.
template <class T>
struct RecordOf {};

template <class T>
requires requires {
    T::ron_record();
}
struct RecordOf<T> {
    static constexpr auto value = T::ron_record();
};

// ---- plain enumerations ----------------------------------------------------------------------------

// Names of a C++ enum whose values are 0..N-1, written as bare identifiers, declared once with a
// function found by argument-dependent lookup:
//   constexpr auto ron_enum(XFrom) { return ron::EnumNames<XFrom, 3>{"XFrom", {"left", "center", "right"}}; }
template <class E, std::size_t N>
struct EnumNames {
    using Type = E;
    static constexpr std::size_t size = N;
    std::string_view type_name;
    std::array<std::string_view, N> names;
};

// ---- enumerations with payloads --------------------------------------------------------------------

// The variant names of a std::variant whose alternatives are records (or std::unique_ptr to
// records), one per alternative in order, by specialisation:
//   template <> struct ron::VariantNames<NodeDef> {
//       static constexpr std::string_view name = "NodeDef";
//       static constexpr std::array<std::string_view, 2> names{"SimpleButton", "AutoStacker"};
//   };
// Written "SimpleButton(field: value, ...)": the record's fields stand in the variant's parentheses,
// read so with the unwrap_variant_newtypes extension and as "Variant(Record(...))" without it.
template <class V>
struct VariantNames;

} // namespace quarvane::ron
