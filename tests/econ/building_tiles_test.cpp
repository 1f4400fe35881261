// The dense tile index of buildings against a plain map of the same edits, around chunk borders and
// negative tiles, with chunks emptied and taken again.

#include "core/base/broken_invariant.h"
#include "core/econ/building_tiles.h"
#include "core/econ/placed_bldg.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace quarvane {
namespace {

TEST(BuildingTiles, FollowsAMapOfTheSameEditsAcrossChunks) {
    // Tiles in a band across the chunk corners at 0 and 64 on both axes; stand-in buildings by address.
    std::array<PlacedBldg, 3> buildings;
    BuildingTiles tiles;
    std::map<TilePos, const PlacedBldg*> expected;
    std::mt19937 random(7);
    std::uniform_int_distribution<int> coord(-3, 3);
    std::uniform_int_distribution<int> corner(0, 2);
    std::uniform_int_distribution<int> pick(0, 3);
    const auto check = [&](int step) {
        ASSERT_EQ(tiles.size(), expected.size()) << step;
        BuildingTiles::Reader reader(tiles);
        for (int c = 0; c < 3; ++c) {
            for (int y = -4; y <= 4; ++y) {
                for (int x = -4; x <= 4; ++x) {
                    const TilePos t{64 * c + x, 64 * (c - 1) + y};
                    auto it = expected.find(t);
                    const PlacedBldg* want = it == expected.end() ? nullptr : it->second;
                    ASSERT_EQ(tiles.at(t), want) << step << ": " << t.x << "," << t.y;
                    ASSERT_EQ(reader.at(t), want) << step << ": " << t.x << "," << t.y;
                }
            }
        }
    };
    for (int step = 0; step < 3000; ++step) {
        const int c = corner(random);
        const TilePos t{64 * c + coord(random), 64 * (c - 1) + coord(random)};
        const int p = pick(random);
        // Erasing more often than entering near the end, so that chunks empty and are taken again.
        const PlacedBldg* b = (p == 3 || (step > 2000 && p != 0)) ? nullptr : &buildings[p];
        tiles.set(t, b);
        if (b == nullptr)
            expected.erase(t);
        else
            expected[t] = b;
        if (step % 97 == 0) check(step);
    }
    check(-1);
    for (const auto& [t, b] : std::map<TilePos, const PlacedBldg*>(expected)) {
        tiles.set(t, nullptr);
        expected.erase(t);
    }
    check(-2);
    tiles.set({-1, -1}, &buildings[0]);
    EXPECT_EQ(tiles.at({-1, -1}), &buildings[0]);
    // A building marked roomless is there for at(), not for with_room_at(); the mark goes with the
    // building, and a tile without one cannot be marked.
    tiles.set({-2, -1}, &buildings[1]);
    tiles.mark_roomless({-2, -1}, true);
    BuildingTiles::Reader reader(tiles);
    EXPECT_EQ(reader.at({-2, -1}), &buildings[1]);
    EXPECT_EQ(reader.with_room_at({-2, -1}), nullptr);
    EXPECT_EQ(reader.with_room_at({-1, -1}), &buildings[0]);
    tiles.mark_roomless({-2, -1}, false);
    EXPECT_EQ(BuildingTiles::Reader(tiles).with_room_at({-2, -1}), &buildings[1]);
    tiles.mark_roomless({-2, -1}, true);
    tiles.set({-2, -1}, &buildings[2]);
    EXPECT_EQ(BuildingTiles::Reader(tiles).with_room_at({-2, -1}), &buildings[2]);
    EXPECT_THROW(tiles.mark_roomless({-3, -1}, true), BrokenInvariant);
    EXPECT_EQ(tiles.at({63, 63}), nullptr);
}

} // namespace
} // namespace quarvane
