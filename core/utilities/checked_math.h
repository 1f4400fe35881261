#pragma once

#include <cstdint>

#include "core/base/broken_invariant.h"

namespace quarvane {

// Amounts, capacities and usages never go below zero or past 64 bits while the network invariants
// hold; a step that would is a broken invariant rather than a silent wrap.
inline std::uint64_t checked_add(std::uint64_t a, std::uint64_t b, const char* what) {
    std::uint64_t r;
    if (__builtin_add_overflow(a, b, &r)) {
        broken_invariant(std::string("utility amount overflow: ") + what);
    }
    return r;
}

inline std::uint64_t checked_sub(std::uint64_t a, std::uint64_t b, const char* what) {
    if (b > a) {
        broken_invariant(std::string("utility amount below zero: ") + what);
    }
    return a - b;
}

} // namespace quarvane
