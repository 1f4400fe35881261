/*
 * Tests the network run tools for roads, conduits and subway: a press and drag previews a straight
 * run of ghosts along the start's row or column, and the release prices only the tiles not yet
 * built, deducts that sum in one DeductCash call and then places every tile of the run. A run the
 * treasury cannot cover turns red, loses its outline, builds nothing and leaves a refusal message,
 * while the placement sound still plays. The cost total saturates instead of wrapping, and runs
 * reach the largest tile coordinate.
 */
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim_client.h"
#include "tools_fixture.h"

namespace quarvane::test {
namespace {

constexpr const char* kRoad = "roads/road.x.bldg.json";
constexpr const char* kWaterPipe = "utility/water-pipe.x.bldg.json";
constexpr const char* kRail = "subway/subway-rail.x.bldg.json";
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();

class NetworksToolTest : public ToolsFixture {
protected:
    void SetUp() override {
        ToolsFixture::SetUp();
        tools.ChooseItem("transit - roads - item");
        sim.calls.clear();
    }

    // Ghost positions in drawing order, which the tests expect to match the run's building order.
    std::vector<Tile> GhostTiles() const {
        std::vector<Tile> out;
        for (const Ghost& g : sim.ghosts)
            out.push_back({g.x, g.y});
        return out;
    }
    // Keeps spending and placing calls only, so the other calls the tool makes stay out of the
    // comparisons.
    std::vector<std::string> Builds() const {
        std::vector<std::string> out;
        for (const auto& c : sim.calls) {
            if (c.starts_with("Place") || c.starts_with("DeductCash")) out.push_back(c);
        }
        return out;
    }
};

std::vector<Tile> Row(std::int32_t x0, std::int32_t x1, std::int32_t y) {
    std::vector<Tile> out;
    // Counting in 64 bits lets x1 equal INT32_MAX: a 32-bit counter would overflow instead of
    // passing the end.
    for (std::int64_t x = x0; x <= x1; ++x)
        out.push_back({static_cast<std::int32_t>(x), y});
    return out;
}

std::vector<Tile> Column(std::int32_t x, std::int32_t y0, std::int32_t y1) {
    std::vector<Tile> out;
    for (std::int64_t y = y0; y <= y1; ++y)
        out.push_back({x, static_cast<std::int32_t>(y)});
    return out;
}

TEST(PackNeighborMask, FlagsSitInBitsThreeToZeroUnderTheGivenBit) {
    // Bit 4 is always set; the four flags fill bits 3 to 0, the first flag taking bit 3.
    EXPECT_EQ(PackNeighborMask(false, false, false, false), 0x10);
    EXPECT_EQ(PackNeighborMask(false, false, false, true), 0x11);
    EXPECT_EQ(PackNeighborMask(false, false, true, false), 0x12);
    EXPECT_EQ(PackNeighborMask(false, true, false, false), 0x14);
    EXPECT_EQ(PackNeighborMask(true, false, false, false), 0x18);
    EXPECT_EQ(PackNeighborMask(true, true, true, true), 0x1F);
}

TEST_F(NetworksToolTest, TheRunTakesTheLongerExtentThroughTheStartsRowOrColumn) {
    const struct {
        std::int32_t x0, y0, x1, y1;
        std::vector<Tile> run;
    } cases[] = {
        {3, 7, 10, 9, Row(3, 10, 7)},    // x extent 7 > 2: row 7; row 9 never touched
        {3, 7, 6, 10, Column(3, 7, 10)}, // a tie is vertical
        {10, 7, 3, 9, Row(3, 10, 7)},    // built from x 3 up
        {6, 10, 3, 7, Column(6, 7, 10)}, // through the start's column, from y 7 up
        {5, 5, 5, 5, {{5, 5}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "(" << c.x0 << ", " << c.y0 << ") to (" << c.x1 << ", " << c.y1 << ")");
        sim.calls.clear();
        sim.roads.clear();
        Press(c.x0, c.y0);
        Frame(c.x1, c.y1);
        EXPECT_EQ(GhostTiles(), c.run);
        Release(c.x1, c.y1);
        // The deduction comes first even when nothing is priced, here 0 for every road.
        std::vector<std::string> expected{fmt::format("DeductCash 0")};
        for (const auto& [x, y] : c.run)
            expected.push_back(fmt::format("PlaceBuilding {} {} {} 0", kRoad, x, y));
        EXPECT_EQ(Builds(), expected);
    }
}

TEST_F(NetworksToolTest, PreviewPiecesJoinAlongTheRun) {
    Press(3, 7);
    Frame(6, 7);
    // A piece with a run neighbour at x + 1 gets bit 0 and one with a neighbour at x - 1 gets bit
    // 1, so the ends of a row read 0x11 and 0x12 and its middle 0x13.
    const std::vector<std::uint8_t> row_masks{0x11, 0x13, 0x13, 0x12};
    ASSERT_EQ(sim.ghosts.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(sim.ghosts[i],
                  (Ghost{kRoad, static_cast<std::int32_t>(3 + i), 7, 0, true, 0xBFFFFFFF, row_masks[i]}));
    }
    EXPECT_EQ(sim.outlines.size(), 4u); // roads lie on the surface: outlined while affordable
    Frame(3, 9);
    ASSERT_EQ(sim.ghosts.size(), 3u);
    // Down a column, a neighbour at y + 1 sets bit 2 and one at y - 1 sets bit 3: 0x14, 0x1C,
    // 0x18.
    EXPECT_EQ(sim.ghosts[0].mask, 0x14);
    EXPECT_EQ(sim.ghosts[1].mask, 0x1C);
    EXPECT_EQ(sim.ghosts[2].mask, 0x18);
    Frame(3, 7);
    ASSERT_EQ(sim.ghosts.size(), 1u);
    // A run of one tile has no neighbours, leaving bit 4 alone.
    EXPECT_EQ(sim.ghosts[0].mask, 0x10);
}

TEST_F(NetworksToolTest, OnlyNewTilesArePricedAndTheRunIsBuiltWhenAllOfItIsPaid) {
    sim.costs[kRoad] = 25;
    sim.roads = {{4, 7}, {6, 7}, {10, 7}};
    // Of the eight tiles from 3 to 10, three are already road, so five are priced: 5 × 25 = 125,
    // exactly the balance.
    sim.treasury = 5 * 25;
    Press(3, 7);
    Frame(10, 7);
    EXPECT_EQ(sim.ghosts.front().color, 0xBFFFFFFFu);
    Release(10, 7);
    std::vector<std::string> expected{"DeductCash 125"};
    // Existing road tiles are placed again with the rest; only the charge skips them.
    for (int x = 3; x <= 10; ++x)
        expected.push_back(fmt::format("PlaceBuilding {} {} 7 0", kRoad, x));
    EXPECT_EQ(Builds(), expected);
    EXPECT_EQ(sim.treasury, 0);
    EXPECT_EQ(sound.played, std::vector<std::string>{"ui/bldg_placement.ogg"});
    EXPECT_EQ(tools.TakeRefusal(), std::nullopt);
}

TEST_F(NetworksToolTest, ARunTheTreasuryCannotPayIsRedAndBuildsNothingButStillSounds) {
    const struct {
        const char* why;
        std::int64_t unit;
        std::int32_t length;
        std::int64_t treasury;
        std::int64_t cost; // of the whole run, as the player is told it
    } cases[] = {
        {"one short", 25, 8, 199, 200},
        // Two tiles at 2^31: a 32-bit total would wrap to 0.
        {"wraps 32 bits", std::int64_t{1} << 31, 2, 1'000'000'000, std::int64_t{1} << 32},
        // Four tiles at 2^62: a plain 64-bit total would wrap to 0; it holds at the limit instead.
        {"wraps 64 bits", std::int64_t{1} << 62, 4, kInt64Max - 1, kInt64Max},
        {"free run, negative balance", 0, 3, -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        sim.costs[kRoad] = c.unit;
        sim.treasury = c.treasury;
        sim.calls.clear();
        sound.played.clear();
        Press(0, 0);
        Frame(c.length - 1, 0);
        ASSERT_EQ(sim.ghosts.size(), static_cast<std::size_t>(c.length));
        for (const Ghost& g : sim.ghosts)
            EXPECT_EQ(g.color, 0xBF0000FFu);
        EXPECT_TRUE(sim.outlines.empty());
        Release(c.length - 1, 0);
        EXPECT_EQ(sound.played, std::vector<std::string>{"ui/bldg_placement.ogg"});
        EXPECT_TRUE(Builds().empty());
        EXPECT_EQ(sim.treasury, c.treasury);
        // The message quotes the saturated total from the table and the unchanged balance; a
        // zero-cost run is refused too while the balance is negative.
        EXPECT_EQ(tools.TakeRefusal(), UnaffordableText(c.cost, c.treasury));
    }
}

TEST_F(NetworksToolTest, EachConduitIsPricedByItsOwnPipeAndDrawnUnderground) {
    tools.ChooseItem("utils - water - item");
    sim.costs[kWaterPipe] = 10;
    sim.conduits[0] = {{2, 3}};         // water already there
    sim.conduits[1] = {{2, 4}, {2, 5}}; // sewer only: water is still charged
    sim.treasury = 1000;
    Press(2, 2);
    Frame(2, 5);
    ASSERT_EQ(sim.ghosts.size(), 4u);
    for (const Ghost& g : sim.ghosts) {
        EXPECT_EQ(g.name, kWaterPipe);
        EXPECT_FALSE(g.surface);
    }
    EXPECT_TRUE(sim.outlines.empty());
    Release(2, 5);
    // Three tiles lack water, since sewer on (2, 4) and (2, 5) does not count: 3 × 10 = 30;
    // conduit kind 0 is water here.
    EXPECT_EQ(Builds(), (std::vector<std::string>{"DeductCash 30", "PlaceConduit 0 2 2", "PlaceConduit 0 2 3",
                                                  "PlaceConduit 0 2 4", "PlaceConduit 0 2 5"}));
    EXPECT_EQ(sim.treasury, 970);
}

TEST_F(NetworksToolTest, SubwayRunsAreDrawnUndergroundWithoutOutline) {
    tools.ChooseItem("transit - subways - item");
    sim.costs[kRail] = 7;
    // (1, 1) is already track, so two of the three tiles are priced: 2 × 7 = 14.
    sim.subway = {{1, 1}};
    Press(0, 1);
    Frame(2, 1);
    // Masks follow the run alone; the existing track at (1, 1) gets the same middle mask as a new
    // piece.
    EXPECT_EQ(sim.ghosts, (std::vector<Ghost>{{kRail, 0, 1, 0, false, 0xBFFFFFFF, 0x11},
                                              {kRail, 1, 1, 0, false, 0xBFFFFFFF, 0x13},
                                              {kRail, 2, 1, 0, false, 0xBFFFFFFF, 0x12}}));
    EXPECT_TRUE(sim.outlines.empty());
    Release(2, 1);
    EXPECT_EQ(Builds(), (std::vector<std::string>{"DeductCash 14", "PlaceSubway 0 1", "PlaceSubway 1 1",
                                                  "PlaceSubway 2 1"}));
}

TEST_F(NetworksToolTest, RunsAtTheTileLimitEnd) {
    // Drives the roads tool directly, starting two tiles short of the largest x.
    tools.Roads().MouseDown(kMax - 2, 0);
    tools.Roads().Hover(true, kMax, 0, false);
    EXPECT_EQ(GhostTiles(), Row(kMax - 2, kMax, 0));
    ASSERT_EQ(sim.ghosts.size(), 3u);
    EXPECT_EQ(sim.ghosts.back().x, kMax);
    EXPECT_EQ(sim.ghosts.back().mask, 0x12);
    tools.Roads().MouseUp(kMax, 0);
    // Three placements plus the one deduction; the run ends at kMax without wrapping.
    EXPECT_EQ(Builds().size(), 4u);
}

} // namespace
} // namespace quarvane::test
