#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "core/base/tile_pos.h"
#include "core/sim/overlay_records.h"

namespace quarvane::sim {

// A candidate place for zone growth: the rectangle's corner with the smallest x and y, and the
// footprint of the prototypes to try there, always as the prototypes declare it (never rotated).
struct RecheckKey {
    TilePos anchor;
    Footprint footprint;

    friend bool operator==(const RecheckKey&, const RecheckKey&) = default;
};

} // namespace quarvane::sim

template <>
struct std::hash<quarvane::sim::RecheckKey> {
    std::size_t operator()(const quarvane::sim::RecheckKey& k) const noexcept {
        const std::size_t h = std::hash<quarvane::TilePos>{}(k.anchor);
        const std::size_t f = (std::size_t{k.footprint[0]} << 8) | k.footprint[1];
        return h ^ (f * 0x9e3779b97f4a7c15ULL);
    }
};
