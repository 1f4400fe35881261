#include "core/transit/answers.h"

#include "transit_test_util.h"

#include <gtest/gtest.h>

namespace quarvane {
namespace {

using test::M;
using test::path_of;
using test::RecordingWorld;

TEST(Answers, PathsEndUsesTheBuildingsRotatedRectangle) {
    EXPECT_EQ(paths_end_rect({4, 4}, std::nullopt).width, 1);
    const PathsEndRect r = paths_end_rect({11, 10}, BuildingFootprint{{10, 10}, {2, 3}, 1});
    EXPECT_EQ(r.anchor, (TilePos{10, 10}));
    EXPECT_EQ(r.width, 3);
    EXPECT_EQ(r.height, 2);

    RecordingWorld w;
    w.world.store_path(path_of({{12, 11, M::GroundWalk}, {13, 11, M::GroundWalk}, {14, 11, M::GroundWalk}}),
                       2);
    w.world.store_path(path_of({{20, 20, M::GroundWalk}, {21, 20, M::GroundWalk}}), 1);
    const VisualPaths ends = paths_end_answer(w.world, r);
    EXPECT_EQ(ends.ends_by_mode.size(), 2u);
    EXPECT_TRUE(ends.ends_by_mode.contains({12, 11}));
    // The answers carry the side rule: a move toward x + 1 counts on lurd[0] of the tile it leaves and
    // lurd[2] of the tile it enters.
    EXPECT_EQ(ends.by_tile.at({12, 11}).lurd[0].counts_by_mode.at(M::GroundWalk), 2u);
    EXPECT_TRUE(ends.by_tile.at({12, 11}).lurd[2].counts_by_mode.empty());
    EXPECT_EQ(ends.by_tile.at({14, 11}).lurd[2].counts_by_mode.at(M::GroundWalk), 2u);
    EXPECT_TRUE(ends.by_tile.at({14, 11}).lurd[0].counts_by_mode.empty());
    const VisualPaths thru = paths_thru_answer(w.world, {13, 11});
    EXPECT_EQ(thru.by_tile.at({13, 11}).lurd[0].counts_by_mode.at(M::GroundWalk), 2u);
    EXPECT_EQ(thru.by_tile.at({13, 11}).lurd[2].counts_by_mode.at(M::GroundWalk), 2u);
    EXPECT_TRUE(paths_thru_answer(w.world, {13, 12}).by_tile.empty());
}

TEST(Answers, ReachableFromAFreeTileOrThePlacedLot) {
    RecordingWorld w;
    BudgetOnlyScratch scratch;
    // On free land, freight goes by pushcart: 12 steps each way.
    const auto freight = reachable_answer(w.world, scratch, {0, 0}, SurveyMarketType::Freight);
    EXPECT_EQ(freight.size(), 2u * 12 * 13 + 1);
    EXPECT_TRUE(std::is_sorted(freight.begin(), freight.end()));
    // A placed road lot with no pushcart lane stops it at once.
    w.place(test::road_proto(), 0, 0);
    const auto none = reachable_answer(w.world, scratch, {0, 0}, SurveyMarketType::Freight);
    EXPECT_TRUE(none.empty());
    const auto passenger = reachable_answer(w.world, scratch, {0, 0}, SurveyMarketType::Passenger);
    EXPECT_TRUE(
        std::binary_search(passenger.begin(), passenger.end(), std::pair{TilePos{0, 36}, M::GroundWalk}));
}

} // namespace
} // namespace quarvane
