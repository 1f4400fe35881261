#pragma once

#include "core/front_state/deps.h"

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace quarvane::front_state {

// The last reported totals of one utility network.
struct VisualUtilNetwork {
    std::uint64_t capacity = 0;
    std::uint64_t usage = 0;

    friend bool operator==(const VisualUtilNetwork&, const VisualUtilNetwork&) = default;
};

// One utility's networks as the overlays see them: totals by network id, and the id of every tile.
struct VisualUtilNetworks {
    // Indexed by network id; ids never reported read as {0, 0}.
    std::vector<VisualUtilNetwork> networks;
    // An id here may lie beyond the end of `networks`: membership can be reported before the totals.
    TileMap<std::uint64_t> by_tile;

    // The network of the tile, or nullptr when the tile has none or its totals are not known yet.
    const VisualUtilNetwork* network_at(TilePos tile) const;
    // The network of the tile or of the nearest tile within three tiles that has one (nearest first,
    // in the fixed order of `reach_list`), or nullptr.
    const VisualUtilNetwork* network_near(TilePos tile) const;

    friend bool operator==(const VisualUtilNetworks&, const VisualUtilNetworks&) = default;
};

// The traffic levels last reported for a tile.
struct VisualTraffic {
    std::uint8_t total_volume_intensity = 0;
    std::uint8_t bus_only_intensity = 0;
    std::uint8_t truck_only_intensity = 0;

    friend bool operator==(const VisualTraffic&, const VisualTraffic&) = default;
};

// The saved view: rotation, centre and zoom. The zoom level is absent at the world's first level (0), as
// in saves written before it was kept.
struct CameraInfo {
    std::uint8_t rotation = 0;
    double center_x_real = 0;
    double center_y_real = 0;
    std::optional<std::int8_t> zoom_level = std::nullopt;

    friend bool operator==(const CameraInfo&, const CameraInfo&) = default;
};

// The overlay part of a snapshot, carried only to a joining player.
struct MultiplayerOnlyFrontData {
    std::uint8_t time_scale = 0;
    std::map<UtilId, VisualUtilNetworks> visual_util_networks;
    std::vector<TilePos> any_car_presence;
    // Origins of the abandoned simulation-placed buildings.
    std::vector<TilePos> abandonment;
    std::vector<std::pair<TilePos, VisualTraffic>> traffic;
    // Only tiles with a value other than 0.
    std::vector<std::pair<TilePos, std::int32_t>> pollution;
    std::vector<std::pair<TilePos, std::int32_t>> fire_safety;
    std::vector<std::pair<TilePos, std::int32_t>> healthcare;
    std::vector<std::pair<TilePos, std::int32_t>> crime_safety;
    std::vector<std::pair<TilePos, std::int32_t>> education;
};

// The transferable picture of the city: what a save holds and what a joining player receives. Every
// list built from a hash table comes in no particular order.
struct FrontData {
    std::vector<std::pair<TilePos, ZoneType>> zones;
    // One entry per building, at its origin.
    std::vector<SaveBuildingEntry> player_placed_buildings;
    std::vector<SaveBuildingEntry> sim_placed_buildings;
    // A snapshot holds one key per utility.
    std::map<UtilId, std::vector<TilePos>> conduits;
    std::vector<TilePos> subway_tiles;
    std::int64_t treasury_balance = 0;
    std::vector<std::uint8_t> seed;
    std::optional<MultiplayerOnlyFrontData> multiplayer_only;
};

} // namespace quarvane::front_state
