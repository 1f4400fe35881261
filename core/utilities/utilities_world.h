#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <vector>

#include "core/base/tile_pos.h"
#include "core/base/util_id.h"
#include "core/utilities/recheck_context.h"
#include "core/utilities/util_info.h"
#include "core/utilities/util_network_set.h"
#include "core/utilities/util_updates.h"

namespace quarvane {

// Utility amounts of a building per utility, walked in UtilId order.
using UtilAmounts = std::map<UtilId, std::uint64_t>;

// The water, sewer and power networks of the city. Owned by the simulation thread.
class UtilitiesWorld {
public:
    // Every set sends its updates to `sink`.
    explicit UtilitiesWorld(const UtilUpdateSink& sink);

    UtilNetworkSet& set(UtilId u) { return sets_[static_cast<std::size_t>(u)]; }
    const UtilNetworkSet& set(UtilId u) const { return sets_[static_cast<std::size_t>(u)]; }
    void set_console(std::FILE* console);

    // PlaceConduit: a tile that already holds a conduit of `u` is left alone.
    void place_conduit(UtilId u, TilePos t, RecheckContext& rechecks) { set(u).place_conduit(t, rechecks); }
    // DemolishConduit: the utility tiles of consumers left short, for the abandonment check.
    std::vector<TilePos> remove_conduit(UtilId u, TilePos t, RecheckContext& rechecks) {
        return set(u).remove_conduit(t, rechecks);
    }

    // Registers a building at its utility tile: first what it provides, then what it consumes.
    void add_building(TilePos utility_tile, const UtilAmounts& provides, const UtilAmounts& consumes,
                      RecheckContext& rechecks);
    void remove_consumers(TilePos utility_tile, const UtilAmounts& consumes, RecheckContext& rechecks);
    std::vector<TilePos> remove_providers(TilePos utility_tile, const UtilAmounts& provides);

    // True when every consumer record at the tile receives all it needs.
    bool all_supplied_at(TilePos t) const;
    std::uint64_t spare_capacity_at(UtilId u, TilePos t) const { return set(u).spare_capacity_at(t); }
    UtilInfo util_info_at(TilePos t) const;

private:
    std::array<UtilNetworkSet, 3> sets_;
};

} // namespace quarvane
