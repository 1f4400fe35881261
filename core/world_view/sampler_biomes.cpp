/*
 * Tints each tile's plain square with its biome's colour, the biome being picked by the terrain
 * from the seed and the tile's position.
 */
#include "core/world_view/sampler_biomes.h"

namespace quarvane::world_view {

std::uint32_t biome_color(const std::array<std::uint8_t, 3>& rgb) {
    // Alpha 0xFF sits in the high byte and red in the low byte, so (255,0,0) gives 0xFF0000FF.
    return 0xFF000000u + std::uint32_t{rgb[2]} * 65536u + std::uint32_t{rgb[1]} * 256u + rgb[0];
}

void SamplerBiomes::draw(std::int32_t x, std::int32_t y, std::vector<DrawItem>& items) {
    const std::size_t b = terrain_.biome_at(seed_, x, y);
    SpriteItem item;
    item.proto = square_.proto;
    item.x = x;
    item.y = y;
    item.color = biome_color(terrain_.biomes()[b].color);
    items.emplace_back(std::move(item));
}

} // namespace quarvane::world_view
