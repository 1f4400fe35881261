#pragma once

#include "core/transit/modes.h"

#include <array>
#include <cstdint>

namespace quarvane {

// The usage of one tile. A zero entry means "not recorded".
struct TileUsage {
    // Path steps in each mode touching the tile, times their amounts.
    std::array<int32_t, kTransitModeCount> per_mode{};
    // The same contributions times their mode's weight, summed per mode group: the tile's load.
    std::array<int32_t, kModeGroupCount> per_group{};
    // Mode changes on the tile involving each mode, times their amounts.
    std::array<int32_t, kTransitModeCount> per_mode_transfers{};

    int32_t mode(TransitMode m) const { return per_mode[mode_index(m)]; }
    int32_t group(size_t g) const { return per_group[g]; }
    int32_t transfers(TransitMode m) const { return per_mode_transfers[mode_index(m)]; }
    bool groups_and_transfers_empty() const;
};

} // namespace quarvane
