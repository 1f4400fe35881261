/*
 * Per-tile samplers for the build frame: the grid puts its prototype on every tile it is asked
 * about, the conduit sampler only on tiles in its utility's set, and hard_elbow_at checks whether
 * a tile is the rotated first corner of a building that provides that utility.
 */
#include "core/world_view/frame_samplers.h"

#include "core/base/tile_offset.h"

namespace quarvane::world_view {

void SamplerGrid::draw(std::int32_t x, std::int32_t y, std::vector<DrawItem>& items) {
    SpriteItem item;
    item.proto = proto_;
    item.x = x;
    item.y = y;
    // Alpha goes in the top byte over white, so alpha 0x80 gives 0x80FFFFFF.
    item.color = std::uint32_t{alpha_} << 24 | 0xFFFFFFu;
    items.emplace_back(std::move(item));
}

void SamplerConduits::draw(std::int32_t x, std::int32_t y, std::vector<DrawItem>& items) {
    if (!tiles_.contains(TilePos{x, y})) return;
    SpriteItem item;
    item.proto = proto_;
    item.x = x;
    item.y = y;
    item.gray = dim_;
    item.color = dim_ ? 0x7FFFFFFFu : (std::uint32_t{alpha_} << 24 | 0xFFFFFFu);
    items.emplace_back(std::move(item));
}

TilePos first_corner_tile(std::int32_t bx, std::int32_t by, Footprint footprint, std::uint8_t rotation) {
    const std::int32_t w = footprint[0], h = footprint[1];
    const TilePos b{bx, by};
    // Only the low two bits count, so rotation 5 acts as 1; for footprint [3, 2], rotation 1
    // offsets by (h − 1, 0) = (1, 0) and rotation 2 by (2, 1).
    switch (rotation & 3) {
    case 1:
        return wrapped_offset(b, h - 1, 0);
    case 2:
        return wrapped_offset(b, w - 1, h - 1);
    case 3:
        return wrapped_offset(b, 0, w - 1);
    default:
        return b;
    }
}

bool SamplerConduits::hard_elbow_at(std::int32_t x, std::int32_t y) {
    const auto at = front_.building_at(x, y);
    if (!at) return false;
    const front_state::PlacedBuilding& b = *at->building;
    const auto& provide = b.proto->util.util_provide;
    const auto it = provide.find(util_);
    // A missing entry or a zero amount means the building does not provide this utility, so its
    // tiles get no hard elbow.
    if (it == provide.end() || it->second == 0) return false;
    return first_corner_tile(b.origin.x, b.origin.y, b.proto->footprint(), b.rotation) == TilePos{x, y};
}

} // namespace quarvane::world_view
