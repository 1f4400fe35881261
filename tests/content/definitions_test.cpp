// Properties of particular definitions that the game relies on without the loader checking them.
#include "core/world_view/terrain.h"
#include "tests/content/tree.h"

#include <gtest/gtest.h>

#include <memory>

namespace quarvane::content {
namespace {

TEST(Definitions, TheMainMenuSetKeepsTheEmptyTileTheCursorAndTheWhiteSquare) {
    // The main menu loads only decorations and two named markers; "nothing" passes as a decoration,
    // so it must keep a terrain-chances entry.
    const AllProtos menu = load_protos(buildings_dir().string(), true);
    for (const char* name : {"nothing.bldg.json", "cursor.bldg.json", "solid-white-square.bldg.json"})
        EXPECT_NE(menu.find(name), nullptr) << name;
    const BldgProtoRef nothing = installed_protos().find("nothing.bldg.json");
    ASSERT_NE(nothing, nullptr);
    EXPECT_FALSE(nothing->terrain_chances.empty());
}

TEST(Definitions, TheInstalledBiomeTableMakesATerrainWithTheFullPrototypeSet) {
    // Every terrain-chances key names a biome of the table and every biome gets a decoration, or no
    // game can start; every biome with a chance also shows on a stretch of map.
    auto protos = std::make_shared<const AllProtos>(load_protos(buildings_dir().string(), false));
    draw::DrawQueue queue;
    draw::ImageRegistry registry;
    const auto sets = world_view::EntireProtos::create(protos, queue, registry);
    auto terrain = world_view::Terrain::create(game_dir(), sets.sets());
    ASSERT_TRUE(terrain.has_value()) << terrain.error().message;
    ASSERT_GE(terrain->biomes().size(), 2u);
    std::vector<bool> seen(terrain->biomes().size(), false);
    world_view::WorldSeed seed(std::vector<std::uint8_t>{0x51, 0x7A, 0x03, 0xC4, 0x2E, 0x99});
    for (std::int32_t y = -200; y < 200; y += 5)
        for (std::int32_t x = -200; x < 200; x += 5)
            seen[terrain->biome_at(seed, x, y)] = true;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_FALSE(terrain->biomes()[i].decorations.empty()) << "biome " << i;
        EXPECT_TRUE(seen[i]) << "biome " << i << " never shows on 400 x 400 tiles";
    }
}

} // namespace
} // namespace quarvane::content
