#pragma once

#include "core/base/json/describe.h"

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace quarvane {

// A tile coordinate; the key of every tile map. JSON {"x":X,"y":Y} (also read as [x,y]).
struct TilePos {
    std::int32_t x = 0;
    std::int32_t y = 0;

    friend constexpr auto operator<=>(const TilePos&, const TilePos&) = default;

    static constexpr auto json_record() {
        return json::record<TilePos>("TilePos", json::field("x", &TilePos::x), json::field("y", &TilePos::y));
    }
};

} // namespace quarvane

template <>
struct std::hash<quarvane::TilePos> {
    std::size_t operator()(const quarvane::TilePos& p) const noexcept {
        const std::uint64_t k = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(p.x)) << 32) |
                                static_cast<std::uint32_t>(p.y);
        // A 64-bit mix (splitmix64 finaliser) so that nearby tiles spread over the buckets.
        std::uint64_t z = k + 0x9e3779b97f4a7c15ULL;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return static_cast<std::size_t>(z ^ (z >> 31));
    }
};
