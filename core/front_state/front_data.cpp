/*
 * Finds the network totals of a tile, either on the tile itself or on the first tile in reach_list
 * around it with known totals.
 */
#include "core/front_state/front_data.h"

#include "core/utilities/reach.h"

namespace quarvane::front_state {

const VisualUtilNetwork* VisualUtilNetworks::network_at(TilePos tile) const {
    // An empty table answers at once, skipping the hash lookup and the probe loop.
    if (by_tile.empty()) return nullptr;
    auto it = by_tile.find(tile);
    if (it == by_tile.end() || it->second >= networks.size()) return nullptr;
    return &networks[static_cast<std::size_t>(it->second)];
}

const VisualUtilNetwork* VisualUtilNetworks::network_near(TilePos tile) const {
    if (by_tile.empty()) return nullptr;
    for (const ReachOffset& offset : reach_list) {
        if (const VisualUtilNetwork* found = network_at(reach_tile(tile, offset))) return found;
    }
    return nullptr;
}

} // namespace quarvane::front_state
