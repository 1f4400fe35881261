// Properties of particular definitions that the game relies on without the loader checking them.
#include "tests/content/tree.h"

#include <gtest/gtest.h>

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

TEST(Definitions, TheRoadHasNoFriendlyNameForTheRoadToolFindsItByItsPrototypeName) {
    const BldgProtoRef road = installed_protos().find("roads/road.x.bldg.json");
    ASSERT_NE(road, nullptr);
    // Without a friendly name of its own, a prototype goes by its prototype name, which the road tool
    // compares with its query text.
    EXPECT_EQ(road->friendly_name, "roads/road.x.bldg.json");
}

} // namespace
} // namespace quarvane::content
