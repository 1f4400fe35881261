#pragma once

// The transit world: which lot covers every tile above and below ground, the usage stored paths put
// on the tiles, and the stored paths themselves.

#include "core/base/json/describe.h"
#include "core/transit/modes.h"
#include "core/transit/paths.h"
#include "core/transit/tile_map.h"
#include "core/transit/tile_usage.h"

#include <array>
#include <functional>
#include <optional>
#include <variant>

namespace quarvane {

// Traffic overlay values of one tile.
struct TrafficOverlayUpdate {
    TilePos tile;
    std::optional<uint8_t> total_road_volume;
    uint8_t bus_only_volume = 0;
    uint8_t truck_only_volume = 0;
    bool subway_has_any_usage = false;
    friend bool operator==(const TrafficOverlayUpdate&, const TrafficOverlayUpdate&) = default;
    // Forwarded as the overlay message `Traffic`.
    static constexpr auto json_variant() {
        using T = TrafficOverlayUpdate;
        return json::struct_variant<T>("Traffic", json::field("tile", &T::tile),
                                       json::field("total_road_volume", &T::total_road_volume),
                                       json::field("bus_only_volume", &T::bus_only_volume),
                                       json::field("truck_only_volume", &T::truck_only_volume),
                                       json::field("subway_has_any_usage", &T::subway_has_any_usage));
    }
};

// Whether any car traffic uses a tile.
struct CarPresenceUpdate {
    TilePos tile;
    bool present = false;
    friend bool operator==(const CarPresenceUpdate&, const CarPresenceUpdate&) = default;
    // Forwarded as the overlay message `AnyCarPresence`.
    static constexpr auto json_variant() {
        return json::tuple_variant("AnyCarPresence", &CarPresenceUpdate::tile, &CarPresenceUpdate::present);
    }
};

// What the world announces on the overlay channel; the simulation forwards each as its overlay
// message (`InfoUpdate::Traffic`, `InfoUpdate::AnyCarPresence`).
using TransitInfoUpdate = std::variant<TrafficOverlayUpdate, CarPresenceUpdate>;
// Receives every overlay update at once. A failed forward is the receiver's broken invariant.
using TransitInfoSink = std::function<void(const TransitInfoUpdate&)>;

// The answer to a traffic subscription of one tile.
struct TrafficInfo {
    float road_usage_percent = 0.0f;
    uint32_t bus_usage = 0;
    uint32_t bus_max = 0;
    uint32_t truck_usage = 0;
    uint32_t truck_max = 0;
    uint32_t car_usage = 0;
    uint32_t car_max = 0;
    uint32_t foot_traffic = 0;
    uint32_t pushcart_traffic = 0;
    friend bool operator==(const TrafficInfo&, const TrafficInfo&) = default;

    static constexpr auto json_record() {
        using T = TrafficInfo;
        return json::record<T>("TrafficInfo", json::field("road_usage_percent", &T::road_usage_percent),
                               json::field("bus_usage", &T::bus_usage), json::field("bus_max", &T::bus_max),
                               json::field("truck_usage", &T::truck_usage),
                               json::field("truck_max", &T::truck_max),
                               json::field("car_usage", &T::car_usage), json::field("car_max", &T::car_max),
                               json::field("foot_traffic", &T::foot_traffic),
                               json::field("pushcart_traffic", &T::pushcart_traffic));
    }
};

class TransitWorld {
public:
    explicit TransitWorld(TransitInfoSink info_sink);

    // Enters the lot into the layers it has something for and refreshes its tiles.
    void place_lot(const PlacedLotHandle& lot);
    // Takes the lot's tiles out of the layers it has something for (whatever lot stands there) and
    // refreshes them. Usage is not touched.
    void remove_lot(const PlacedLot& lot);

    // Adds (amount > 0) or takes away (amount < 0) one path's usage, then refreshes its tiles.
    // A counter that would overflow stops the thread.
    void record_path(const Path& path, int32_t amount);

    // Whether record_path could add the path's usage without a counter overflowing. Changes nothing.
    bool can_record(const Path& path, int32_t amount) const;

    // Keeps a connection's path: records its usage, stores it and indexes it.
    PathId store_path(Path path, int32_t amount);
    // Drops a stored path: unindexes it, frees its id and takes its usage away. Returns what was stored.
    StoredPath drop_path(PathId id);

    // Announces the tile's traffic overlay values.
    void refresh_tile(int32_t x, int32_t y);
    TrafficOverlayUpdate traffic_overlay(int32_t x, int32_t y) const;
    // The answer to a traffic subscription of the tile.
    TrafficInfo traffic_update(int32_t x, int32_t y) const;
    // 0 to 255: the tile's per-mode count of `mode` times 255 over the divisor, 0 without a divisor.
    // A divisor of 0 (a lane that carries nothing) shows any use as full.
    uint8_t mode_intensity(TilePos tile, TransitMode mode, std::optional<uint32_t> divisor) const;

    const TileMap& aboveground_layer() const { return aboveground_layer_; }
    const TileMap& underground_layer() const { return underground_layer_; }
    const TileMap& layer_for(TransitMode m) const {
        return is_underground(m) ? underground_layer_ : aboveground_layer_;
    }
    const TileUsage* usage_at(int32_t x, int32_t y) const {
        auto it = tile_usage_.find(TilePos{x, y});
        return it == tile_usage_.end() ? nullptr : &it->second;
    }
    size_t usage_tile_count() const { return tile_usage_.size(); }
    // True when some tile has a usage record; lets searches skip usage lookups on an idle world.
    bool any_usage() const { return !tile_usage_.empty(); }

    PathsStorage& paths_storage() { return paths_storage_; }
    const PathsStorage& paths_storage() const { return paths_storage_; }
    PathsByChunk& paths_by_chunk() { return paths_by_chunk_; }
    const PathsByChunk& paths_by_chunk() const { return paths_by_chunk_; }

private:
    TransitInfoSink info_sink_;
    PathsStorage paths_storage_;
    TileHashMap<TileUsage> tile_usage_;
    TileMap aboveground_layer_;
    TileMap underground_layer_;
    PathsByChunk paths_by_chunk_;
};

// The free tile above ground: walking and pushcarts in and out on every side, no limit.
std::shared_ptr<const TransitLotProto> free_aboveground_lot();
// The free tile below ground: no mode at all.
std::shared_ptr<const TransitLotProto> free_underground_lot();

} // namespace quarvane
