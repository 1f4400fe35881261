/*
 * Tests the placement tool with a water tower chosen: its ghost and outline reflect whether the
 * treasury covers the cost, and a click either deducts and places or changes nothing and leaves a
 * single refusal message. Its rotation is chosen by the simulation once per newly hovered tile and
 * turned in quarters by the rotation keys in between. UnaffordableText's wording is checked on its
 * own.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools_fixture.h"

namespace quarvane::test {
namespace {

constexpr const char* kTower = "utility/water-tower.bldg.json";

class PlacementToolTest : public ToolsFixture {
protected:
    // Bound to the tool inside `tools`, so tests read its rotation directly.
    PlacementTool& tool = tools.Placement();

    void SetUp() override {
        ToolsFixture::SetUp();
        tools.ChooseBuilding(kTower, 3);
        sim.calls.clear();
    }
};

TEST_F(PlacementToolTest, TheGhostAndTheClickFollowWhatTheTreasuryCanPay) {
    const struct {
        std::int64_t treasury;
        std::int64_t cost;
        bool affordable;
    } cases[] = {
        {1000, 1000, true}, // the cost may equal the balance
        {999, 1000, false}, // one short
        {-50, 0, true},     // free buildings at any balance
        {0, 0, true},       {-1, 1, false}, {INT64_MAX, INT64_MAX, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.treasury << " / " << c.cost);
        sim.treasury = c.treasury;
        sim.costs[kTower] = c.cost;
        sim.calls.clear();
        sound.played.clear();

        Frame(4, 6);
        // The ghost's tint shows affordability, and only an affordable ghost is outlined.
        const std::uint32_t color = c.affordable ? 0xBFFFFFFF : 0xBF0000FF;
        EXPECT_EQ(sim.ghosts, (std::vector<Ghost>{{kTower, 4, 6, 0, true, color, 0}}));
        const std::vector<Outline> outlined{{kTower, 4, 6, 0}};
        EXPECT_EQ(sim.outlines, c.affordable ? outlined : std::vector<Outline>());

        sim.calls.clear();
        // The tool takes the press even when the building will be refused.
        ASSERT_TRUE(Press(4, 6));
        Release(4, 6);
        if (c.affordable) {
            EXPECT_EQ(sound.played, std::vector<std::string>{"ui/bldg_placement.ogg"});
            // The cost is deducted before the building is placed.
            EXPECT_EQ(sim.calls,
                      (std::vector<std::string>{"DeductCash " + std::to_string(c.cost),
                                                std::string("PlaceBuilding ") + kTower + " 4 6 0"}));
            EXPECT_EQ(sim.treasury, c.treasury - c.cost);
            EXPECT_EQ(tools.TakeRefusal(), std::nullopt);
        } else {
            EXPECT_TRUE(sound.played.empty());
            EXPECT_TRUE(sim.calls.empty());
            EXPECT_EQ(sim.treasury, c.treasury);
            // The click changed nothing, and the player is told why, once.
            EXPECT_EQ(tools.TakeRefusal(), UnaffordableText(c.cost, c.treasury));
            EXPECT_EQ(tools.TakeRefusal(), std::nullopt);
        }
    }
}

TEST(ToolRefusal, TheTextSaysWhatTheEditCostsAndWhatTheCityHas) {
    const struct {
        std::int64_t cost;
        std::int64_t balance;
        const char* text;
    } cases[] = {
        {1200, -3361, "Not built: it costs $1,200 and the city has -$3,361 in cash."},
        {250, 249, "Not built: it costs $250 and the city has $249 in cash."},
        {1, 0, "Not built: it costs $1 and the city has $0 in cash."},
        {INT64_MAX, INT64_MIN,
         "Not built: it costs $9,223,372,036,854,775,807 and the city has -$9,223,372,036,854,775,808 in "
         "cash."},
    };
    // INT64_MIN has no positive counterpart in 64 bits, so the last case needs its full magnitude
    // printed without overflowing.
    for (const auto& c : cases)
        EXPECT_EQ(UnaffordableText(c.cost, c.balance), c.text);
}

TEST_F(PlacementToolTest, TheRotationIsChosenOncePerNewTileAlsoUnderTheUi) {
    sim.auto_rotation = 2;
    Frame(1, 1);
    Frame(1, 1);
    Frame(1, 1);
    // Three frames on one tile ask the simulation for a rotation once.
    EXPECT_EQ(sim.auto_rotations, 1);
    EXPECT_EQ(tool.rotation, 2);

    // Under the UI: no ghost, but entering a new tile still re-chooses the rotation.
    sim.auto_rotation = 3;
    Frame(2, 1, true);
    EXPECT_EQ(sim.auto_rotations, 2);
    EXPECT_EQ(tool.rotation, 3);
    EXPECT_TRUE(sim.ghosts.empty());
    EXPECT_TRUE(sim.outlines.empty());
    // Leaving the UI on the same tile asks for nothing new, and the ghost uses rotation 3.
    Frame(2, 1);
    EXPECT_EQ(sim.auto_rotations, 2);
    EXPECT_EQ(sim.ghosts, (std::vector<Ghost>{{kTower, 2, 1, 3, true, 0xBFFFFFFF, 0}}));
    EXPECT_EQ(sim.outlines, (std::vector<Outline>{{kTower, 2, 1, 3}}));
}

TEST_F(PlacementToolTest, RotationKeysTurnByQuartersUntilTheNextTileChoosesAgain) {
    Frame(1, 1); // the first hover counts as a new tile; nothing to rotate for
    EXPECT_EQ(tool.rotation, 0);
    // Four quarter turns come back to 0, and each press reports the key handled.
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(tools.Key(SDLK_0, false));
    EXPECT_EQ(tool.rotation, 0);
    tools.Key(SDLK_0, false);
    EXPECT_EQ(tool.rotation, 1);
    tools.Key(SDLK_9, false);
    EXPECT_EQ(tool.rotation, 0);
    tools.Key(SDLK_9, false);
    // SDLK_9 turns the other way, wrapping from 0 to 3.
    EXPECT_EQ(tool.rotation, 3);
    Frame(1, 1);
    // A frame on the tile already hovered keeps the keyed rotation.
    EXPECT_EQ(tool.rotation, 3);
    EXPECT_EQ(sim.ghosts.at(0).rotation, 3u);
    sim.auto_rotation = 1;
    Frame(2, 2);
    // Entering (2, 2) asks again, and the answer 1 replaces 3.
    EXPECT_EQ(tool.rotation, 1);
    // The rotation keys work without the placement tool current, and leave the current tool alone.
    tools.ChooseItem("demolish");
    tools.Key(SDLK_0, false);
    // 1 turns to 2 with demolish current.
    EXPECT_EQ(tool.rotation, 2);
    EXPECT_TRUE(tools.Slot().Is(&tools.Demolish()));
}

TEST_F(PlacementToolTest, HoldingTheButtonPlacesOneBuildingPerClick) {
    sim.costs[kTower] = 10;
    Press(3, 3);
    Frame(4, 3);
    Frame(5, 3);
    Release(5, 3);
    // Only the press places and charges 10; each tile hovered while the button is held merely asks
    // for a rotation.
    EXPECT_EQ(sim.calls,
              (std::vector<std::string>{"DeductCash 10", std::string("PlaceBuilding ") + kTower + " 3 3 0",
                                        std::string("AutoRotatePlacement ") + kTower + " 4 3",
                                        std::string("AutoRotatePlacement ") + kTower + " 5 3"}));
}

} // namespace
} // namespace quarvane::test
