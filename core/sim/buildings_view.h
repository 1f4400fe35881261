#pragma once

#include <cstdint>
#include <optional>

#include "core/base/tile_pos.h"

namespace quarvane::sim {

// The building covering a tile, as far as the recheck queue needs it: buildings are told apart by their
// anchor tile, and a new building on the place would displace their property tax.
struct CoveringBuilding {
    TilePos anchor;
    std::uint64_t property_tax = 0;
};

// Read access to the control state's buildings map (tile -> building).
class BuildingsView {
public:
    virtual std::optional<CoveringBuilding> building_at(TilePos tile) const = 0;

protected:
    ~BuildingsView() = default;
};

// A view of a city without buildings.
class NoBuildings final : public BuildingsView {
public:
    std::optional<CoveringBuilding> building_at(TilePos) const override { return std::nullopt; }
};

} // namespace quarvane::sim
