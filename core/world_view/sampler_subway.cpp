/*
 * Draws the underground subway and the shading of a reachability answer. A tile in the subway set,
 * or one with underground content, gets a rail. If that tile also has a car presence and its
 * subway neighbours form a straight run, up to two trains are placed according to the animation
 * phase. Every subway tile drawn ends with supports.
 */
#include "core/world_view/sampler_subway.h"

#include "core/world_view/neighbours.h"

namespace quarvane::world_view {

namespace {

SpriteItem plain_item(const BldgProtoRef& proto, std::int32_t x, std::int32_t y, std::uint8_t rotation) {
    SpriteItem item;
    item.proto = proto;
    item.x = x;
    item.y = y;
    item.rotation = rotation;
    return item;
}

} // namespace

void SamplerSubway::draw(std::int32_t x, std::int32_t y, std::vector<DrawItem>& items) {
    const TilePos tile{x, y};
    if (!subway_tiles_.contains(tile) && !front_.tile_has_underground(x, y)) return;
    items.emplace_back(plain_item(rail_, x, y, 0));
    if (!car_presence_.contains(tile)) return;
    const NeighbourFlags n = tile_set_neighbours(x, y, subway_tiles_);
    const bool along_x = straight_along_x(n);
    if (along_x || straight_along_y(n)) {
        const std::uint8_t along = along_x ? 1 : 0;
        constexpr std::int64_t kCycle = 20;
        // Both trains run through a 20-step cycle, and a train shows when the phase plus or minus
        // the tile's diagonal lands in 0..3. For example, u = 18 and d = 4 give (22) mod 20 = 2,
        // so the first train shows, while 14 hides the second.
        const std::int64_t u = wrap_mod(phase_steps(phase_, 20.0), kCycle);
        const std::int64_t d = wrap_mod(tile_diagonal(x, y), kCycle);
        if (wrap_mod(u + d, kCycle) <= 3) items.emplace_back(plain_item(train_, x, y, along));
        if (wrap_mod(u - d, kCycle) <= 3)
            items.emplace_back(plain_item(train_, x, y, static_cast<std::uint8_t>(along + 2)));
    }
    items.emplace_back(plain_item(supports_, x, y, 0));
}

front_state::TileSet reachable_tile_set(const front_state::ReachableTiles& answer) {
    front_state::TileSet out;
    out.reserve(answer.tile_modes.size());
    // Only the tiles are kept; their modes are dropped.
    for (const auto& [tile, mode] : answer.tile_modes)
        out.insert(tile);
    return out;
}

void SamplerReachable::draw(std::int32_t x, std::int32_t y, std::vector<DrawItem>& items) {
    if (!tiles_.contains(TilePos{x, y})) return;
    SpriteItem item = plain_item(square_, x, y, 0);
    item.color = 0x47FFFFFFu;
    items.emplace_back(std::move(item));
}

} // namespace quarvane::world_view
