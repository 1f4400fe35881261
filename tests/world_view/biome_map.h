#pragma once

// The checked-in biome map: 64 × 64 tiles around the origin for the seed 01 02 03 04 05 06 and the
// fixture table, one letter per tile ('a' + biome index), one line per row.

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/protos/load_protos.h"
#include "core/world_view/terrain.h"

namespace quarvane::world_view::testing {

inline const std::vector<std::uint8_t> kWorkedSeed{1, 2, 3, 4, 5, 6};

// Decorations for every biome of the fixture table.
inline std::vector<ProtoSpritesRef> fixture_decorations() {
    std::vector<ProtoSpritesRef> out;
    const char* biomes[] = {"desert", "forest", "lake", "tundra"};
    for (std::uint64_t i = 0; i < 4; ++i) {
        auto p = std::make_shared<BldgProto>();
        p->id = i;
        p->name = std::string("decor/") + biomes[i] + ".bldg.json";
        p->terrain_chances = {{biomes[i], 1}};
        out.push_back(std::make_shared<ProtoSprites>(ProtoSprites{BuildingSprites{}, p}));
    }
    return out;
}

inline std::string render_biome_map(const Terrain& terrain, WorldSeed& seed) {
    std::string out;
    for (int y = -32; y < 32; ++y) {
        for (int x = -32; x < 32; ++x)
            out.push_back(static_cast<char>('a' + terrain.biome_at(seed, x, y)));
        out.push_back('\n');
    }
    return out;
}

inline std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

} // namespace quarvane::world_view::testing
