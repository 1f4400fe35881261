#pragma once

#include <type_traits>
#include <variant>

namespace quarvane {

// Whether T is one of the variant's alternatives.
template <class T, class Variant>
struct is_alternative : std::false_type {};
template <class T, class... Ts>
struct is_alternative<T, std::variant<Ts...>> : std::bool_constant<(std::is_same_v<T, Ts> || ...)> {};
template <class T, class Variant>
inline constexpr bool is_alternative_v = is_alternative<T, Variant>::value;

// For the converting constructor of a record that wraps a variant: it takes the alternatives only. An
// unconstrained template would claim every type, and clang then finds the constraints of
// `std::expected<Record, E>` depending on themselves.
template <class V, class Variant>
concept AlternativeOf = is_alternative_v<std::remove_cvref_t<V>, Variant>;

} // namespace quarvane
