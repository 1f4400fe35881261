#pragma once

// Paints every tile in its biome's colour with the plain one-tile square.

#include <array>
#include <cstdint>
#include <vector>

#include "core/world_view/draw_item.h"
#include "core/world_view/sprite_sets.h"
#include "core/world_view/terrain.h"
#include "core/world_view/world_seed.h"

namespace quarvane::world_view {

// Borrows everything for one pass.
class SamplerBiomes : public Sampler {
public:
    // `square`: the set of "solid-white-square.bldg.json".
    SamplerBiomes(const Terrain& terrain, const ProtoSprites& square, WorldSeed& seed)
        : terrain_(terrain), square_(square), seed_(seed) {}

    void draw(std::int32_t x, std::int32_t y, std::vector<DrawItem>& items) override;

private:
    const Terrain& terrain_;
    const ProtoSprites& square_;
    WorldSeed& seed_;
};

// Opaque, red in the low byte.
std::uint32_t biome_color(const std::array<std::uint8_t, 3>& rgb);

} // namespace quarvane::world_view
