// Compares the biome map of the worked seed with the checked-in one, from optimised code.
#include <cstdio>

#include "biome_map.h"

int main() {
    using namespace quarvane::world_view;
    auto terrain = Terrain::create(QUARVANE_FIXTURES_DIR, testing::fixture_decorations());
    if (!terrain) {
        std::fprintf(stderr, "%s\n", terrain.error().message.c_str());
        return 1;
    }
    WorldSeed seed(testing::kWorkedSeed);
    const std::string got = testing::render_biome_map(*terrain, seed);
    const std::string want = testing::read_text(std::string(QUARVANE_FIXTURES_DIR) + "/biome_map_010203040506.txt");
    if (got != want) {
        std::fprintf(stderr, "biome map differs from the checked-in one:\n%s", got.c_str());
        return 1;
    }
    return 0;
}
