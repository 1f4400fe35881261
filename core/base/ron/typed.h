#pragma once

// The typed layer of the object notation: reading a declared type from a Parser and writing it as a
// Value, both driven by the declarations of core/base/ron/describe.h.
//
// Member types: bool, every integer width (exact ranges), float and double, std::string,
// std::optional, std::unique_ptr (never null), std::vector (a list), std::map and std::unordered_map
// (a map; a key given twice keeps the later value), declared records, tuple records, plain
// enumerations and std::variant enumerations of records.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "core/base/broken_invariant.h"
#include "core/base/ron/describe.h"
#include "core/base/ron/parser.h"
#include "core/base/ron/value.h"
#include "core/base/ron/writer.h"

namespace quarvane::ron {

namespace detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
struct IsUniquePtr : std::false_type {};
template <class T>
struct IsUniquePtr<std::unique_ptr<T>> : std::true_type {};

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};

template <class T>
struct IsMap : std::false_type {};
template <class K, class V, class C, class A>
struct IsMap<std::map<K, V, C, A>> : std::true_type {};
template <class K, class V, class H, class E, class A>
struct IsMap<std::unordered_map<K, V, H, E, A>> : std::true_type {};

template <class T>
struct IsVariant : std::false_type {};
template <class... Ts>
struct IsVariant<std::variant<Ts...>> : std::true_type {};

template <class T>
struct IsTupleRecord : std::false_type {};
template <class T, class... Ms>
struct IsTupleRecord<TupleRecord<T, Ms...>> : std::true_type {};

template <class T>
concept Described = requires {
    RecordOf<T>::value;
};

template <class T>
concept DescribedTuple =
    Described<T> && IsTupleRecord<std::remove_cvref_t<decltype(RecordOf<T>::value)>>::value;

template <class E>
concept NamedEnum = std::is_enum_v<E> && requires(E e) {
    ron_enum(e);
};

template <class V>
concept NamedVariant = IsVariant<V>::value && requires {
    VariantNames<V>::names;
};

template <class E>
inline constexpr auto kEnumNames = ron_enum(E{});

// The reader's view of a declared record: its field names in a static array and its shape.
template <class T>
struct RecordTables {
    static constexpr auto decl = RecordOf<T>::value;
    static constexpr auto names = std::apply(
        [](auto... f) { return std::array<std::string_view, sizeof...(f)>{f.name...}; }, decl.fields);
    static constexpr std::uint64_t required = std::apply(
        [](auto... f) {
            std::uint64_t mask = 0;
            std::size_t i = 0;
            ((mask |= f.is_required ? std::uint64_t{1} << i : 0, ++i), ...);
            return mask;
        },
        decl.fields);
    static constexpr RecordShape shape{decl.name, names, required, decl.skips_unknown};
};

template <class V>
struct VariantTables {
    static constexpr std::array names = VariantNames<V>::names;
    static_assert(names.size() == std::variant_size_v<V>, "one variant name per alternative");
};

// The record type an alternative of a variant enumeration holds.
template <class A>
struct Payload {
    using Type = A;
};
template <class A>
struct Payload<std::unique_ptr<A>> {
    using Type = A;
};

} // namespace detail

template <class T>
bool read(Parser& p, T& out);
template <class T>
Value to_value(const T& v);

namespace detail {

template <class T, class M>
bool read_one_field(Parser& p, T& out, const FieldDecl<T, M>& decl) {
    M& member = out.*(decl.member);
    if (decl.accepts == nullptr) return read(p, member);
    M value = member;
    if (!read(p, value)) return false;
    if (decl.accepts(value))
        member = std::move(value);
    else
        p.note_refused(decl.name);
    return true;
}

// Reads field `i` of a declared record. The parser only passes indices of the record's own fields.
template <class T, std::size_t... I>
bool read_field_at(Parser& p, T& out, std::size_t i, std::index_sequence<I...>) {
    constexpr auto& decl = RecordTables<T>::decl;
    bool ok = false;
    const bool found = ((i == I && (ok = read_one_field(p, out, std::get<I>(decl.fields)), true)) || ...);
    if (!found) broken_invariant("object notation: field index out of range");
    return ok;
}

template <class T>
auto field_reader(Parser& p, T& out) {
    return [&p, &out](std::size_t i) {
        return read_field_at(p, out, i, std::make_index_sequence<RecordTables<T>::decl.size>{});
    };
}

template <class T, std::size_t... I>
bool read_tuple_record(Parser& p, T& out, std::index_sequence<I...>) {
    constexpr auto decl = RecordOf<T>::value;
    return p.read_tuple(decl.size, [&](std::size_t i) {
        bool ok = false;
        const bool found = ((i == I && (ok = read(p, out.*(std::get<I>(decl.members))), true)) || ...);
        if (!found) broken_invariant("object notation: tuple index out of range");
        return ok;
    });
}

template <std::size_t I, class V>
bool read_alternative(Parser& p, V& out) {
    using A = std::variant_alternative_t<I, V>;
    using R = typename Payload<A>::Type;
    A alternative{};
    if constexpr (IsUniquePtr<A>::value) alternative = std::make_unique<R>();
    R& record = [&]() -> R& {
        if constexpr (IsUniquePtr<A>::value)
            return *alternative;
        else
            return alternative;
    }();
    if (!p.read_variant_record(RecordTables<R>::shape, field_reader(p, record))) return false;
    out = std::move(alternative);
    return true;
}

template <class V, std::size_t... I>
bool read_variant(Parser& p, V& out, std::index_sequence<I...>) {
    std::size_t index = 0;
    if (!p.read_variant_name(VariantNames<V>::name, VariantTables<V>::names, index)) return false;
    bool ok = false;
    const bool found = ((index == I && (ok = read_alternative<I>(p, out), true)) || ...);
    if (!found) broken_invariant("object notation: variant index out of range");
    return ok;
}

template <class T>
Struct record_value(const T& v, std::string name) {
    Struct out{std::move(name), {}};
    std::apply(
        [&](auto... f) {
            (out.fields.push_back({std::string(f.name), to_value(v.*(f.member))}), ...);
        },
        RecordTables<T>::decl.fields);
    return out;
}

} // namespace detail

// Reads one value of type T at the parser's position. On failure the parser holds the error and
// `out` may be partly filled.
template <class T>
bool read(Parser& p, T& out) {
    if constexpr (std::is_same_v<T, bool>) {
        return p.read_bool(out);
    } else if constexpr (std::is_integral_v<T>) {
        return p.read_integer(out);
    } else if constexpr (std::is_same_v<T, float>) {
        return p.read_f32(out);
    } else if constexpr (std::is_same_v<T, double>) {
        return p.read_f64(out);
    } else if constexpr (std::is_same_v<T, std::string>) {
        return p.read_string(out);
    } else if constexpr (detail::IsOptional<T>::value) {
        bool present = false;
        if (!p.read_option(present, [&] { return read(p, out.emplace()); })) return false;
        if (!present) out.reset();
        return true;
    } else if constexpr (detail::IsUniquePtr<T>::value) {
        auto value = std::make_unique<typename T::element_type>();
        if (!read(p, *value)) return false;
        out = std::move(value);
        return true;
    } else if constexpr (detail::IsVector<T>::value) {
        out.clear();
        return p.read_list([&] { return read(p, out.emplace_back()); });
    } else if constexpr (detail::IsMap<T>::value) {
        out.clear();
        typename T::key_type key{};
        return p.read_map([&] { return read(p, key); },
                          [&] {
                              typename T::mapped_type value{};
                              if (!read(p, value)) return false;
                              out.insert_or_assign(std::move(key), std::move(value));
                              return true;
                          });
    } else if constexpr (detail::NamedEnum<T>) {
        constexpr auto& names = detail::kEnumNames<T>;
        std::size_t index = 0;
        if (!p.read_variant_name(names.type_name, names.names, index)) return false;
        out = static_cast<T>(index);
        return true;
    } else if constexpr (detail::NamedVariant<T>) {
        return detail::read_variant(p, out, std::make_index_sequence<std::variant_size_v<T>>{});
    } else if constexpr (detail::DescribedTuple<T>) {
        return detail::read_tuple_record(p, out, std::make_index_sequence<RecordOf<T>::value.size>{});
    } else if constexpr (detail::Described<T>) {
        return p.read_record(detail::RecordTables<T>::shape, detail::field_reader(p, out));
    } else {
        static_assert(sizeof(T) == 0, "no object-notation form declared for this type");
    }
}

// The value a declared type is written as: records without their name ("(field: value, ...)"),
// tuple records as unnamed tuples, enumerations as bare names, Some(...) for a present optional and a
// variant enumeration as its variant name holding the record's fields.
template <class T>
Value to_value(const T& v) {
    if constexpr (std::is_same_v<T, bool>) {
        return v;
    } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
        return static_cast<std::int64_t>(v);
    } else if constexpr (std::is_integral_v<T>) {
        if (static_cast<std::uint64_t>(v) <=
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return static_cast<std::int64_t>(v);
        return static_cast<std::uint64_t>(v);
    } else if constexpr (std::is_floating_point_v<T>) {
        return static_cast<double>(v);
    } else if constexpr (std::is_same_v<T, std::string>) {
        return v;
    } else if constexpr (detail::IsOptional<T>::value) {
        Optional out;
        if (v) out.value.push_back(to_value(*v));
        return out;
    } else if constexpr (detail::IsUniquePtr<T>::value) {
        if (!v) broken_invariant("object notation: writing an empty pointer");
        return to_value(*v);
    } else if constexpr (detail::IsVector<T>::value) {
        List out;
        for (const auto& item : v)
            out.items.push_back(to_value(item));
        return out;
    } else if constexpr (detail::IsMap<T>::value) {
        Map out;
        for (const auto& [key, value] : v)
            out.entries.push_back({to_value(key), to_value(value)});
        return out;
    } else if constexpr (detail::NamedEnum<T>) {
        const auto index = static_cast<std::size_t>(v);
        if (index >= detail::kEnumNames<T>.size) broken_invariant("object notation: enum value out of range");
        return Name{std::string(detail::kEnumNames<T>.names[index])};
    } else if constexpr (detail::NamedVariant<T>) {
        return std::visit(
            [&](const auto& alternative) -> Value {
                using A = std::remove_cvref_t<decltype(alternative)>;
                using R = typename detail::Payload<A>::Type;
                const std::string name(detail::VariantTables<T>::names[v.index()]);
                if constexpr (detail::IsUniquePtr<A>::value) {
                    if (!alternative) broken_invariant("object notation: writing an empty pointer");
                    return detail::record_value<R>(*alternative, name);
                } else {
                    return detail::record_value<R>(alternative, name);
                }
            },
            v);
    } else if constexpr (detail::DescribedTuple<T>) {
        Tuple out;
        std::apply([&](auto... m) { (out.items.push_back(to_value(v.*m)), ...); },
                   RecordOf<T>::value.members);
        return out;
    } else if constexpr (detail::Described<T>) {
        return detail::record_value<T>(v, {});
    } else {
        static_assert(sizeof(T) == 0, "no object-notation form declared for this type");
    }
}

// What a text said that its record did not take, each list in text order.
struct ReadNotes {
    // Fields whose values their declaration refused (see FieldDecl::valid_if).
    std::vector<std::string_view> refused;
    // Names of fields that a record skipping unknown fields skipped: views into the text.
    std::vector<std::string_view> skipped;
};

// Reads one whole text (see read_document) as a T, starting from `out`'s values: fields the text
// leaves out keep them.
template <class T>
std::expected<ReadNotes, Error> read_text(std::string_view text, const Config& config, T& out) {
    Parser parser(text, config);
    if (!parser.begin() || !read(parser, out) || !parser.finish()) return std::unexpected(parser.error());
    return ReadNotes{parser.refused(), parser.skipped()};
}

// Reads one whole text as a T, starting from a default-constructed one.
template <class T>
std::expected<T, Error> decode(std::string_view text, const Config& config) {
    T out{};
    if (auto r = read_text(text, config, out); !r) return std::unexpected(std::move(r.error()));
    return out;
}

// The pretty form of a declared value (see to_pretty_string).
template <class T>
std::expected<std::string, WriteError> encode_pretty(const T& v, const PrettyConfig& config = {}) {
    return to_pretty_string(to_value(v), config);
}

} // namespace quarvane::ron
