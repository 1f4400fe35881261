#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>

#include "core/base/tile_pos.h"
#include "core/base/zone_type.h"
#include "core/sim/buildings_view.h"
#include "core/sim/check_queue.h"
#include "core/sim/recheck_key.h"
#include "core/utilities/recheck_context.h"

namespace quarvane::sim {

// The zone of every zoned tile, and for each footprint the zones in which some zoned prototype of that
// footprint exists. Turns a change at a tile into recheck keys.
class ZoneMap {
public:
    // One (zone, footprint) pair per footprint and zone with at least one zoned prototype.
    explicit ZoneMap(std::span<const std::pair<ZoneType, Footprint>> zone_footprints);

    std::optional<ZoneType> zone_at(TilePos t) const;
    std::size_t zoned_tile_count() const noexcept { return zones_.size(); }
    // Whether places of this footprint are ever queued: some zoned prototype has it.
    bool queues_footprint(Footprint footprint) const { return footprints_.contains(footprint); }
    // The most places the zones can have waiting at once: every rectangle of every queued footprint, in
    // both orientations, over every zoned tile.
    std::size_t most_waiting() const;

    // Sets (or with none, clears) a tile's zone. A new zone, different from before, queues the places
    // around the tile; clearing queues nothing.
    void set_zone(TilePos t, std::optional<ZoneType> zone, CheckQueue& queue, const BuildingsView& buildings);

    // True when every tile of the rectangle has exactly `zone`; an empty rectangle counts as zoned.
    bool all_tiles_zoned(TilePos anchor, std::uint32_t width, std::uint32_t height, ZoneType zone) const;

    // Queues every candidate rectangle covering the tile whose tiles all share the tile's zone, with the
    // property tax a new building there would displace as its priority.
    void queue_rechecks(CheckQueue& queue, TilePos t, const BuildingsView& buildings) const;

    // Sum of the property tax of the distinct buildings covering the rectangle.
    static std::uint64_t displaced_tax(TilePos anchor, std::uint32_t width, std::uint32_t height,
                                       const BuildingsView& buildings);

private:
    static constexpr std::uint8_t zone_bit(ZoneType z) {
        return std::uint8_t(1u << static_cast<unsigned>(z));
    }

    std::unordered_map<TilePos, ZoneType> zones_;
    std::map<Footprint, std::uint8_t> footprints_; // footprint -> bit set of zones, by width then height
};

// The recheck context handed to the utility networks: rechecks go through the zone map into the queue.
class ZoneRecheckContext final : public RecheckContext {
public:
    ZoneRecheckContext(const ZoneMap& zones, CheckQueue& queue, const BuildingsView& buildings)
        : zones_(zones), queue_(queue), buildings_(buildings) {}

    void queue_rechecks(TilePos tile) override { zones_.queue_rechecks(queue_, tile, buildings_); }

private:
    const ZoneMap& zones_;
    CheckQueue& queue_;
    const BuildingsView& buildings_;
};

} // namespace quarvane::sim
