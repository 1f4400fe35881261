/*
 * Checks that the demolish tool clears a dragged rectangle according to the view the previously
 * chosen tool left: buildings and roads in the surface view, conduits and subway track
 * underground, each by one simulation call per tile. Its preview marks every tile with one marker
 * ghost and outline in either view, and Escape abandons the drag so the release that follows
 * demolishes nothing.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools_fixture.h"

namespace quarvane::test {
namespace {

// The single marker asset drawn for every previewed tile, whichever view is showing.
constexpr const char* kMarker = "deletion.bldg.json";

class DemolishToolTest : public ToolsFixture {
protected:
    // A road on (1, 1) and (2, 1), a building on (1, 2), all three conduits and the subway on (1, 1)
    // and (1, 2).
    void SetUp() override {
        ToolsFixture::SetUp();
        Populate();
    }
    // Kept apart from SetUp so the loop over tools can restore the map on each pass.
    void Populate() {
        sim.roads = {{1, 1}, {2, 1}};
        sim.buildings = {{1, 2}};
        for (auto& c : sim.conduits)
            c = {{1, 1}, {1, 2}};
        sim.subway = {{1, 1}, {1, 2}};
    }

    // Chooses `before` for a frame (its view layer sets the view), then the demolish tool, and drags
    // over (1, 1) to (2, 2).
    void DemolishAfter(const std::string& before) {
        tools.ChooseItem(before);
        Frame(0, 0);
        tools.ChooseItem("demolish");
        Frame(0, 0);
        // Drops the calls the tool changes made, leaving only the drag's.
        sim.calls.clear();
        Drag(2, 2, 1, 1);
    }
};

TEST_F(DemolishToolTest, AfterTheRoadsToolBuildingsGoAndPipesStay) {
    DemolishAfter("transit - roads - item");
    EXPECT_TRUE(sim.SurfaceView());
    // Tiles go row by row, x fastest, one call each, including (2, 2), where nothing stands.
    EXPECT_EQ(sim.calls, (std::vector<std::string>{"DemolishBuildingAt 1 1", "DemolishBuildingAt 2 1",
                                                   "DemolishBuildingAt 1 2", "DemolishBuildingAt 2 2"}));
    EXPECT_TRUE(sim.roads.empty());
    EXPECT_TRUE(sim.buildings.empty());
    // The conduits on (1, 1) and (1, 2) survive a surface demolish.
    EXPECT_EQ(sim.conduits[0].size(), 2u);
    EXPECT_EQ(sim.subway.size(), 2u);
    EXPECT_TRUE(sound.played.empty());
}

TEST_F(DemolishToolTest, AfterTheConduitsToolConduitsAndSubwayGoAndBuildingsStay) {
    for (const char* before : {"utils - sewer - item", "transit - subways - item"}) {
        SCOPED_TRACE(before);
        Populate();
        DemolishAfter(before);
        // Both the sewer and the subway tools leave the view underground.
        EXPECT_FALSE(sim.SurfaceView());
        EXPECT_EQ(sim.calls, (std::vector<std::string>{"RemoveConduitsAt 1 1", "RemoveSubwayAt 1 1",
                                                       "RemoveConduitsAt 2 1", "RemoveSubwayAt 2 1",
                                                       "RemoveConduitsAt 1 2", "RemoveSubwayAt 1 2",
                                                       "RemoveConduitsAt 2 2", "RemoveSubwayAt 2 2"}));
        for (const auto& c : sim.conduits)
            EXPECT_TRUE(c.empty());
        EXPECT_TRUE(sim.subway.empty());
        EXPECT_EQ(sim.roads.size(), 2u);
        EXPECT_EQ(sim.buildings.size(), 1u);
    }
}

TEST_F(DemolishToolTest, ThePreviewMarksAndOutlinesEveryTileInBothViews) {
    for (bool surface : {true, false}) {
        sim.SetSurfaceView(surface);
        tools.ChooseItem("demolish");
        Press(3, 4);
        Frame(4, 4);
        // A press at (3, 4) hovered at (4, 4) marks two tiles, each flagged as surface with mask 0
        // in both views.
        EXPECT_EQ(sim.ghosts, (std::vector<Ghost>{{kMarker, 3, 4, 0, true, 0xBFFFFFFF, 0},
                                                  {kMarker, 4, 4, 0, true, 0xBFFFFFFF, 0}}));
        EXPECT_EQ(sim.outlines, (std::vector<Outline>{{kMarker, 3, 4, 0}, {kMarker, 4, 4, 0}}));
        EXPECT_EQ(tools.Escape(), ToolSet::EscapeOutcome::kDragAbandoned);
        Release(4, 4);
    }
    // Escape abandoned both drags: nothing was demolished.
    EXPECT_EQ(sim.roads.size(), 2u);
    EXPECT_EQ(sim.subway.size(), 2u);
}

} // namespace
} // namespace quarvane::test
