#pragma once

#include "core/front_state/deps.h"
#include "core/front_state/placed_building.h"

#include <cstdint>
#include <optional>

namespace quarvane::front_state {

// A value no table of the process has had before (a version stamp), never 0.
std::uint64_t new_table_version();

// One set of placed buildings (the simulation's or the player's): every footprint tile maps to its
// building, with construction start ticks, abandoned origins and running totals.
//
// The totals are kept incrementally and never recomputed by a scan. abandoned_tax_total is always the
// property tax of the registered buildings whose origin is in `abandoned`: removing a building also
// drops its origin from `abandoned`, so a later building there does not read as abandoned.
class BuildingSet {
public:
    explicit BuildingSet(BldgProtoRef placeholder);

    // Makes a new building and inserts it.
    void place_new(BldgProtoRef proto, TilePos origin, std::uint8_t rotation, bool under_construction,
                   std::uint64_t tick);

    // Removes every building the footprint overlaps, maps the footprint to the building, records or
    // clears its construction start, and adds its expense and tax to the totals.
    void insert(PlacedBuildingRef building, bool under_construction, std::uint64_t tick);

    // Leaves a 1x1 filler record on every tile of the building and takes it out of the totals.
    void remove(const PlacedBuildingRef& building);

    void set_abandoned(TilePos origin, bool abandoned);

    // Takes the building on the tile out of the set without fillers and without touching the totals:
    // the player's own demolition, whose set enters no figure. Returns the building, if there was one.
    PlacedBuildingRef forget(TilePos tile);

    // Replaces the abandoned origins and recomputes their tax from the buildings standing there.
    void replace_abandoned(TileSet origins);

    // The set's own holder of the building covering the tile, or nullptr. An empty set answers
    // without hashing.
    const PlacedBuildingRef* find_entry(TilePos tile) const {
        if (by_tile_.empty()) return nullptr;
        auto it = by_tile_.find(tile);
        return it == by_tile_.end() ? nullptr : &it->second;
    }
    const PlacedBuilding* find(TilePos tile) const {
        const PlacedBuildingRef* entry = find_entry(tile);
        return entry ? entry->get() : nullptr;
    }
    PlacedBuildingRef find_ref(TilePos tile) const {
        const PlacedBuildingRef* entry = find_entry(tile);
        return entry ? *entry : nullptr;
    }
    std::optional<std::uint64_t> construction_start(TilePos origin) const {
        if (construction_started_.empty()) return std::nullopt;
        auto it = construction_started_.find(origin);
        if (it == construction_started_.end()) return std::nullopt;
        return it->second;
    }
    bool is_abandoned(TilePos origin) const { return !abandoned_.empty() && abandoned_.contains(origin); }
    // construction_start and is_abandoned of the building's origin, for a building of this set. Both
    // are kept with the building while the records stay as they are, so that a lookup that has the
    // building in hand need not probe two more tables.
    struct OriginStatus {
        std::optional<std::uint64_t> construction_started;
        bool abandoned = false;
    };
    OriginStatus origin_status(const PlacedBuilding& building) const;
    // Whether the building covering the tile emits an influence (see emits_influence). Few buildings
    // do, so this small index lets the influence overlays skip the lookup of the building on the
    // other tiles.
    bool influence_source_at(TilePos tile) const {
        return !influence_sources_.empty() && influence_sources_.contains(tile);
    }

    const BldgProtoRef& placeholder() const { return placeholder_; }
    const TileMap<PlacedBuildingRef>& by_tile() const { return by_tile_; }
    // Changes with every change of by_tile(), to a value no other set of the process has had: equal
    // values mean the same tiles hold the same buildings. Never 0.
    std::uint64_t tiles_version() const { return tiles_version_; }
    // The same for the construction and abandonment records (construction_started() and abandoned()).
    std::uint64_t status_version() const { return status_version_; }
    const TileMap<std::uint64_t>& construction_started() const { return construction_started_; }
    const TileSet& abandoned() const { return abandoned_; }
    std::int64_t upkeep_total() const { return upkeep_total_; }
    std::int64_t tax_total() const { return tax_total_; }
    std::int64_t abandoned_tax_total() const { return abandoned_tax_total_; }

private:
    // remove(), except that the tiles the replacing building will cover go to it rather than to
    // fillers that would only be replaced at once. `found_at` is the tile where the placement found
    // the old building.
    void remove_for(const PlacedBuildingRef& old, const PlacedBuildingRef* replacing,
                    std::int32_t replacing_w, TilePos found_at);

    // The property tax of the building whose origin is exactly this tile, if one stands there.
    std::optional<std::uint64_t> tax_of_building_at_origin(TilePos origin) const;

    // Every change of `by_tile_` goes through these two, which keep `influence_sources_` with it.
    void set_tile(TilePos tile, const PlacedBuildingRef& building);
    void erase_tile(TilePos tile);

    BldgProtoRef placeholder_;
    TileMap<PlacedBuildingRef> by_tile_;
    std::uint64_t tiles_version_;
    std::uint64_t status_version_;
    TileSet influence_sources_; // the tiles of by_tile_ whose building emits an influence
    TileMap<std::uint64_t> construction_started_;
    TileSet abandoned_;
    std::int64_t upkeep_total_ = 0;
    std::int64_t tax_total_ = 0;
    std::int64_t abandoned_tax_total_ = 0;
};

} // namespace quarvane::front_state
