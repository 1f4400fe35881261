/*
 * Keeps the tile-to-building map and the building tiles in step. The room index is built on first
 * request and afterwards updated only from anchors reported as changed; roomless marks follow
 * surveys_pass_over against the market count.
 */
#include "core/sim/city_buildings.h"

#include "core/base/broken_invariant.h"
#include "core/base/tile_rect.h"
#include "core/econ/survey.h"

namespace quarvane::sim {

void CityBuildings::enter(const PlacedBldgRef& building) {
    if (!building) broken_invariant("entering no building");
    const auto [w, h] = building->extent();
    TileRect{building->anchor, w, h}.for_each([&](TilePos t) {
        // Every covered tile points at the building, overwriting whatever was there.
        map_[t] = building;
        tiles_.set(t, building.get());
    });
}

void CityBuildings::take_out(const PlacedBldgRef& building) {
    if (!building) broken_invariant("taking out no building");
    const auto [w, h] = building->extent();
    TileRect{building->anchor, w, h}.for_each([&](TilePos t) {
        auto it = map_.find(t);
        // Only tiles still held by this building are cleared, so a tile since entered by another
        // building is left alone.
        if (it != map_.end() && it->second == building) {
            map_.erase(it);
            tiles_.set(t, nullptr);
        }
    });
}

void CityBuildings::room_changed(TilePos anchor) {
    // Queued before the checks below, so a taken-out anchor still reaches the index, which then
    // updates it with no building; before the first build nothing is queued.
    if (room_index_) room_stale_.push_back(anchor);
    auto it = map_.find(anchor);
    if (it == map_.end() || it->second->anchor != anchor) return; // taken out
    const PlacedBldg& b = *it->second;
    const bool roomless = surveys_pass_over(b, markets_->len());
    const auto [w, h] = b.extent();
    TileRect{anchor, w, h}.for_each([&](TilePos t) { tiles_.mark_roomless(t, roomless); });
}

const RoomIndex& CityBuildings::room_index() {
    if (!room_index_) {
        room_index_.emplace(map_, *markets_);
        room_stale_.clear();
        return *room_index_;
    }
    for (const TilePos anchor : room_stale_) {
        auto it = map_.find(anchor);
        const bool standing = it != map_.end() && it->second->anchor == anchor;
        room_index_->update(anchor, standing ? it->second.get() : nullptr);
    }
    room_stale_.clear();
    // With verification on, the kept index is compared with a fresh count and every tile's
    // roomless mark is rechecked; any mismatch is a broken invariant.
    if (verify_room_) {
        if (*room_index_ != RoomIndex(map_, *markets_))
            broken_invariant("kept city room differs from a fresh count");
        BuildingTiles::Reader tiles(tiles_);
        for (const auto& [t, b] : map_) {
            const bool roomless = surveys_pass_over(*b, markets_->len());
            if (tiles.with_room_at(t) != (roomless ? nullptr : b.get()))
                broken_invariant("a building's roomless mark differs from its state");
        }
    }
    return *room_index_;
}

} // namespace quarvane::sim
