/*
 * Turns an indexed path answer into sprite items, one tile at a time. index_paths builds
 * tile-keyed pointers into the answer once. SamplerPaths::draw looks the tile up and emits one
 * line item per side and transit mode and one end item per ending mode. When a query tile is set,
 * it adds entrance arrows. It then sorts the tile's items by each mode's lift before appending
 * them to the caller's list. The shared scratch list is cleared before and after each tile, so
 * nothing carries over between tiles.
 */
#include "core/world_view/sampler_paths.h"

#include <cmath>
#include <memory>

#include "core/base/broken_invariant.h"
#include "core/transit/placed_lot.h"
#include "core/world_view/zone_painters.h"

namespace quarvane::world_view {

namespace {

constexpr std::uint32_t style_color(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    // Alpha 0xBF goes in the high byte and red in the low byte, so (95,95,255) gives 0xBFFF5F5F.
    return 0xBF000000u | b << 16 | g << 8 | r;
}

SpriteItem path_item(const BldgProtoRef& proto, std::int32_t x, std::int32_t y, std::uint8_t rotation,
                     TransitMode mode) {
    const PathStyle s = path_style(mode);
    SpriteItem item;
    item.proto = proto;
    item.x = x;
    item.y = y;
    item.rotation = rotation;
    item.color = s.color;
    item.lift = s.lift;
    return item;
}

float lift_of(const DrawItem& item) {
    const auto* s = std::get_if<SpriteItem>(&item);
    const float lift = s ? s->lift : 0.0f;
    // Only sprite items carry a lift and other items count as 0; a NaN would make the <
    // comparisons in sort_by_lift inconsistent, so it is refused here.
    if (std::isnan(lift)) broken_invariant("A path item has no comparable lift");
    return lift;
}

// The lot of a tile without a building, placed once.
const std::shared_ptr<const TransitLotProto>& empty_lot() {
    // This is a function-local static, built on the first call and shared by every later tile
    // without a building.
    static const auto lot = std::make_shared<const TransitLotProto>(TransitLotProto::empty());
    return lot;
}

} // namespace

PathStyle path_style(TransitMode mode) {
    switch (mode) {
    case TransitMode::GroundWalk:
        return {style_color(0, 255, 0), 0.0f};
    case TransitMode::GroundCar:
        return {style_color(255, 0, 255), 0.2f};
    case TransitMode::GroundBus:
        return {style_color(95, 95, 255), 0.4f};
    case TransitMode::GroundPushcart:
        return {style_color(255, 255, 0), 0.1f};
    case TransitMode::GroundTruck:
        return {style_color(255, 0, 0), 0.3f};
    case TransitMode::UnderRail:
        // This is the only negative lift, so underground rail sorts beneath walking paths at 0.
        return {style_color(0, 0, 255), -0.1f};
    // Every other mode shares white at the highest lift.
    default:
        return {style_color(255, 255, 255), 0.5f};
    }
}

PathsIndex index_paths(const front_state::VisualPaths& paths) {
    PathsIndex index;
    index.lines.reserve(paths.by_tile.size());
    for (const auto& [tile, lines] : paths.by_tile)
        index.lines.emplace(tile, &lines);
    index.ends.reserve(paths.ends_by_mode.size());
    for (const auto& [tile, modes] : paths.ends_by_mode)
        index.ends.emplace(tile, &modes);
    return index;
}

void sort_by_lift(std::vector<DrawItem>& items) {
    // A first pass checks every item, so a NaN stops the sort before any swap, whatever the order
    // of the items.
    for (const DrawItem& item : items)
        lift_of(item);
    // Insertion sort: stable, in place, and the lists are a handful of items.
    for (std::size_t i = 1; i < items.size(); ++i) {
        for (std::size_t j = i; j > 0 && lift_of(items[j]) < lift_of(items[j - 1]); --j)
            std::swap(items[j], items[j - 1]);
    }
}

void SamplerPaths::draw(std::int32_t x, std::int32_t y, std::vector<DrawItem>& items) {
    scratch_.clear();
    const TilePos tile{x, y};
    if (paths_ != nullptr) {
        if (const auto it = paths_->lines.find(tile); it != paths_->lines.end()) {
            // Maps the side index to the sprite rotation: side 0 draws at rotation 2, side 1 at 1,
            // side 2 at 0 and side 3 at 3.
            constexpr std::uint8_t kRotations[4] = {2, 1, 0, 3};
            for (std::size_t side = 0; side < 4; ++side) {
                // One line is drawn per mode listed on that side; the count itself does not change
                // the item.
                for (const auto& [mode, count] : it->second->lurd[side].counts_by_mode)
                    scratch_.emplace_back(path_item(line_, x, y, kRotations[side], mode));
            }
        }
        if (const auto it = paths_->ends.find(tile); it != paths_->ends.end()) {
            for (const TransitMode mode : *it->second)
                scratch_.emplace_back(path_item(end_, x, y, 0, mode));
        }
    }
    if (query_) arrows(x, y);
    sort_by_lift(scratch_);
    for (DrawItem& item : scratch_)
        items.emplace_back(std::move(item));
    // The list is cleared again so moved-from items do not stay in the caller's list until the
    // next tile.
    scratch_.clear();
}

void SamplerPaths::arrows(std::int32_t x, std::int32_t y) {
    // Without a building at the query tile, the highlighted area is that single tile.
    std::int64_t ax = query_->x, ay = query_->y, aw = 1, ah = 1;
    if (const auto at = front_.building_at(query_->x, query_->y)) {
        const front_state::PlacedBuilding& b = *at->building;
        const RotatedSize size = rotated_footprint(*b.proto, b.rotation);
        ax = b.origin.x;
        ay = b.origin.y;
        aw = size.w;
        ah = size.h;
    }
    // Arrows appear only inside the queried building's rotated footprint; for example, origin
    // (4,6) with size 2×3 covers x 4..5 and y 6..8.
    if (x < ax || x >= ax + aw || y < ay || y >= ay + ah) return;
    PlacedLot lot;
    if (const auto at = front_.building_at(x, y)) {
        const front_state::PlacedBuilding& b = *at->building;
        lot = PlacedLot{b.proto->transit_proto, b.origin, b.rotation};
    } else {
        // A tile without a building uses the shared empty lot at its own position with rotation 0.
        lot = PlacedLot{empty_lot(), TilePos{x, y}, 0};
    }
    // The building lookup and the lot may disagree on a footprint; a tile outside the lot has no
    // entrances to show.
    if (!lot.covers(x, y)) return;
    const TransitTileProto& lot_tile = lot.tile_at(x, y);
    // Only the low two bits of the rotation count.
    const unsigned s = lot.rotation & 3u;
    for (const auto& [mode, record] : lot_tile.thru) {
        for (unsigned k = 0; k < 4; ++k) {
            // This undoes the lot's rotation: with s = 1, screen side k = 1 reads ingress side 0,
            // so each ingress is shown turned by s.
            if (record.ingress_lurd[(k + 4 - s) % 4])
                scratch_.emplace_back(path_item(arrow_, x, y, static_cast<std::uint8_t>(k), mode));
        }
    }
}

} // namespace quarvane::world_view
