#pragma once

// Debug formatting from the JSON declarations: `fmt::format("{:?}", tile)` gives
// `TilePos { x: 3, y: -4 }`. Records, tuple records, named enums, declared std::variant enumerations
// (wrapped or not) and UUIDs format directly (with "{}" or "{:?}"); any other supported value (lists,
// optionals, maps) formats through `json::debug(value)`.
//
// Do not include <fmt/std.h> together with this header: both would claim std::variant.

#include "core/base/json/codec.h"

#include <fmt/format.h>

#include <string>
#include <type_traits>

namespace quarvane::json {

template <class T>
struct DebugRef {
    const T& value;
};

// Wraps any value with a codec for `{}` / `{:?}` formatting in its debug form.
template <class T>
DebugRef<T> debug(const T& value) {
    return DebugRef<T>{value};
}

namespace detail {
template <class T>
struct declared_variant : std::false_type {};
template <class... Ts>
struct declared_variant<std::variant<Ts...>>
    : std::bool_constant<(DescribedVariant<Ts> && ...) || EnumInfo<std::variant<Ts...>>::untagged> {};
} // namespace detail

template <class T>
concept DebugFormattable = DescribedRecord<T> || DescribedWrapper<T> || NamedEnum<T> ||
    detail::declared_variant<T>::value || std::is_same_v<T, Uuid>;

struct DebugFormatterBase {
    template <class ParseContext>
    constexpr auto parse(ParseContext& ctx) {
        auto it = ctx.begin();
        if (it != ctx.end() && *it == '?') ++it;
        return it;
    }
};

} // namespace quarvane::json

template <class T>
requires quarvane::json::DebugFormattable<T>
struct fmt::formatter<T, char> : quarvane::json::DebugFormatterBase {
    template <class FormatContext>
    auto format(const T& v, FormatContext& ctx) const {
        std::string s;
        quarvane::json::Codec<T>::debug(s, v);
        return std::copy(s.begin(), s.end(), ctx.out());
    }
};

template <class T>
struct fmt::formatter<quarvane::json::DebugRef<T>, char> : quarvane::json::DebugFormatterBase {
    template <class FormatContext>
    auto format(const quarvane::json::DebugRef<T>& v, FormatContext& ctx) const {
        std::string s;
        quarvane::json::Codec<T>::debug(s, v.value);
        return std::copy(s.begin(), s.end(), ctx.out());
    }
};
