/*
 * Draws zone tints, tool footprint outlines and tutorial marks as per-tile sprites, each sampler
 * adding items only for the tile it is asked about. Footprint sizes come from a prototype's
 * footprint with the axes swapped for odd rotations, and outlines are made of one edge sprite per
 * rectangle side that touches the tile.
 */
#include "core/world_view/zone_painters.h"

#include "core/sim/messages.h"

namespace quarvane::world_view {

namespace {

SpriteItem item_at(const BldgProtoRef& proto, std::int32_t x, std::int32_t y, std::uint8_t rotation,
                   std::uint32_t color) {
    SpriteItem item;
    item.proto = proto;
    item.x = x;
    item.y = y;
    item.rotation = rotation;
    item.color = color;
    return item;
}

// The edges of the rectangle at (bx, by) of size (w, h) that lie on tile (x, y): left, top, right,
// bottom (rotations 3, 0, 1, 2). Computed in 64 bits, so a rectangle at the end of the tile range
// does not wrap.
void rectangle_edges(const BldgProtoRef& edge, std::int32_t bx, std::int32_t by, RotatedSize size,
                     std::int32_t x, std::int32_t y, std::uint32_t color, std::vector<DrawItem>& items) {
    // An empty rectangle has no edges; without this check, x1 would fall before x0 and the side
    // tests could still match.
    if (size.w == 0 || size.h == 0) return;
    // Example: bx 10, by 5, size 3 × 2 gives x1 = 12 and y1 = 6, so tile (10, 5) gets the left and
    // top edges and tile (12, 6) the right and bottom; a 1 × 1 rectangle puts all four on one
    // tile.
    const std::int64_t x0 = bx, y0 = by, x1 = x0 + size.w - 1, y1 = y0 + size.h - 1;
    const bool in_rows = y0 <= y && y <= y1;
    const bool in_cols = x0 <= x && x <= x1;
    if (x == x0 && in_rows) items.emplace_back(item_at(edge, x, y, 3, color));
    if (y == y0 && in_cols) items.emplace_back(item_at(edge, x, y, 0, color));
    if (x == x1 && in_rows) items.emplace_back(item_at(edge, x, y, 1, color));
    if (y == y1 && in_cols) items.emplace_back(item_at(edge, x, y, 2, color));
}

} // namespace

RotatedSize rotated_footprint(const BldgProto& proto, std::uint8_t rotation) {
    const Footprint& f = proto.footprint();
    // Odd rotations turn the footprint by a quarter, so a 3 × 2 footprint at rotation 1 becomes 2
    // × 3.
    if (rotation % 2 == 1) return {f[1], f[0]};
    return {f[0], f[1]};
}

std::uint32_t zone_color(ZoneType zone, std::uint8_t alpha) {
    const std::uint32_t a = std::uint32_t{alpha} << 24;
    switch (zone) {
    case ZoneType::Residential:
        return a | 0x00FF00u;
    case ZoneType::Commercial:
        return a | 0xFF0000u;
    case ZoneType::Industrial:
        break;
    }
    // Industrial and any value outside the listed cases share this colour.
    return a | 0x0000FFu;
}

void SamplerZones::draw(std::int32_t x, std::int32_t y, std::vector<DrawItem>& items) {
    const auto it = zones_.find(TilePos{x, y});
    // With `only_` set, tiles of every other zone kind are skipped.
    if (it == zones_.end() || (only_ && it->second != *only_)) return;
    items.emplace_back(item_at(midzone_, x, y, 0, zone_color(it->second, alpha_)));
}

void SamplerFootprintEdges::draw(std::int32_t x, std::int32_t y, std::vector<DrawItem>& items) {
    const RotatedSize ghost = rotated_footprint(*ghost_, rotation_);
    // An existing building is outlined only when its footprint overlaps the ghost and its name is
    // not "Nothing"; its edges are pushed before the ghost's own, so on a shared tile they come
    // first.
    if (const auto at = front_.building_at(x, y)) {
        const front_state::PlacedBuilding& b = *at->building;
        const RotatedSize size = rotated_footprint(*b.proto, b.rotation);
        if (b.proto->friendly_name != "Nothing" &&
            sim::footprints_overlap(x_, y_, ghost.w, ghost.h, b.origin.x, b.origin.y, size.w, size.h))
            rectangle_edges(edge_, b.origin.x, b.origin.y, size, x, y, 0xFF0000FFu, items);
    }
    rectangle_edges(edge_, x_, y_, ghost, x, y, 0xFF00FFFFu, items);
}

void SamplerTutorialMarks::draw(std::int32_t x, std::int32_t y, std::vector<DrawItem>& items) {
    const TilePos tile{x, y};
    // A tile in both sets shows only the check; each mark is a tinted cursor followed by its text.
    if (checks_.contains(tile)) {
        items.emplace_back(item_at(cursor_, x, y, 0, 0xFF00FF00u));
        items.emplace_back(TextItem{kCheckMark});
    } else if (crosses_.contains(tile)) {
        items.emplace_back(item_at(cursor_, x, y, 0, 0xFF0000FFu));
        items.emplace_back(TextItem{kCrossMark});
    }
}

} // namespace quarvane::world_view
