#pragma once

#include <cstdint>

namespace quarvane::front_state {

// Money and its running totals wrap at 64 bits, as the budget's integer arithmetic does; the sums go
// through unsigned arithmetic so that a wrap is defined behaviour.
constexpr std::int64_t wrapping_add(std::int64_t a, std::uint64_t b) noexcept {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + b);
}
constexpr std::int64_t wrapping_add(std::int64_t a, std::int64_t b) noexcept {
    return wrapping_add(a, static_cast<std::uint64_t>(b));
}
constexpr std::int64_t wrapping_sub(std::int64_t a, std::uint64_t b) noexcept {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - b);
}
constexpr std::int64_t wrapping_sub(std::int64_t a, std::int64_t b) noexcept {
    return wrapping_sub(a, static_cast<std::uint64_t>(b));
}

} // namespace quarvane::front_state
