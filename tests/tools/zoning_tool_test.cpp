/*
 * Tests the zoning tool through the shared tools fixture. Each test chooses a zoning item, drives
 * presses, frames and releases at tile coordinates, then reads the recording client's calls and
 * ghosts and the sound sink. ZoneCalls keeps only the SetZone calls, in order, so other calls the
 * tools make cannot disturb the comparisons. The checks cover the order a rectangle is zoned in,
 * the preview colour for each zone kind, when hovering the UI hides the preview, Escape abandoning
 * a drag, and rectangles at the int32 tile limits.
 */
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools_fixture.h"

namespace quarvane::test {
namespace {

// The building every zoning ghost in these tests shows, one ghost per tile of the preview.
constexpr const char* kMarker = "midzone.bldg.json";
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

class ZoningToolTest : public ToolsFixture {
protected:
    void SetUp() override {
        ToolsFixture::SetUp();
        // Residential is zone kind 1, which is why the expected SetZone calls end in 1.
        tools.ChooseItem("zones - residential");
    }

    std::vector<std::string> ZoneCalls() const {
        std::vector<std::string> out;
        for (const auto& c : sim.calls) {
            if (c.starts_with("SetZone")) out.push_back(c);
        }
        return out;
    }
};

// Any of the eight names ui/zoning/1.ogg to ui/zoning/8.ogg passes, since the test does not fix
// which one is played.
bool IsZoningSound(const std::string& name) {
    for (int n = 1; n <= 8; ++n) {
        if (name == "ui/zoning/" + std::to_string(n) + ".ogg") return true;
    }
    return false;
}

// The drag runs from (5, 9) to (2, 3), with both corners reversed, yet zoning goes y from 3 to 9
// and x from 2 to 5 within each row. That gives 4 columns by 7 rows, 28 calls, and the whole drag
// plays a single sound.
TEST_F(ZoningToolTest, ADragZonesItsRectangleRowByRow) {
    Drag(5, 9, 2, 3);
    std::vector<std::string> expected;
    for (int y = 3; y <= 9; ++y) {
        for (int x = 2; x <= 5; ++x)
            expected.push_back(fmt::format("SetZone {} {} 1", x, y));
    }
    ASSERT_EQ(expected.size(), 28u);
    EXPECT_EQ(ZoneCalls(), expected);
    ASSERT_EQ(sound.played.size(), 1u);
    EXPECT_TRUE(IsZoningSound(sound.played[0])) << sound.played[0];
}

TEST_F(ZoningToolTest, ThePreviewFollowsTheDragInTheZonesColour) {
    const struct {
        const char* item;
        std::int32_t kind;
        std::uint32_t color;
    } cases[] = {
        {"zones - residential", 1, 0xBF00FF00},
        {"zones - commercial", 2, 0xBFFF0000},
        {"zones - industrial", 3, 0xBF0000FF},
        {"zones - removal", 0, 0xBF808080}, // no zone colour: a neutral gray
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        tools.ChooseItem(c.item);
        EXPECT_EQ(tools.Zoning().zone_kind, c.kind);
        Frame(7, 7);
        // Before a press, the hover previews only the tile under the mouse.
        EXPECT_EQ(sim.ghosts, (std::vector<Ghost>{{kMarker, 7, 7, 0, true, c.color, 0}}));
        Press(7, 7);
        Frame(6, 8);
        EXPECT_EQ(sim.ghosts, (std::vector<Ghost>{{kMarker, 6, 7, 0, true, c.color, 0},
                                                  {kMarker, 7, 7, 0, true, c.color, 0},
                                                  {kMarker, 6, 8, 0, true, c.color, 0},
                                                  {kMarker, 7, 8, 0, true, c.color, 0}}));
        // Over the UI during a drag the rectangle keeps following; the release zones it.
        Frame(6, 9, true);
        // Moving to (6, 9) grows the rectangle to 2 columns by 3 rows, so 6 ghosts, even though
        // the UI is hovered.
        EXPECT_EQ(sim.ghosts.size(), 6u);
        // The loop runs over four items, so calls from earlier releases would otherwise be counted
        // here too.
        sim.calls.clear();
        Release(6, 9);
        EXPECT_EQ(ZoneCalls().size(), 6u);
        EXPECT_EQ(ZoneCalls().front(), fmt::format("SetZone 6 7 {}", c.kind));
    }
}

TEST_F(ZoningToolTest, AClickZonesOneTileAndOutsideADragTheUiHidesThePreview) {
    Frame(4, 4, true);
    EXPECT_TRUE(sim.ghosts.empty());
    Press(4, 4);
    Release(4, 4);
    EXPECT_EQ(ZoneCalls(), std::vector<std::string>{"SetZone 4 4 1"});
    EXPECT_EQ(sound.played.size(), 1u);
}

TEST_F(ZoningToolTest, EscapeDuringADragZonesNothingAndPlaysNothing) {
    Press(1, 1);
    Frame(3, 3);
    EXPECT_EQ(tools.Escape(), ToolSet::EscapeOutcome::kDragAbandoned);
    Release(3, 3);
    EXPECT_TRUE(ZoneCalls().empty());
    EXPECT_TRUE(sound.played.empty());
    // The next frame previews one tile under the mouse again.
    Frame(3, 3);
    EXPECT_EQ(sim.ghosts.size(), 1u);
    EXPECT_TRUE(tools.Slot().Is(&tools.Zoning()));
}

// The tool's methods are called with tile coordinates directly, because the fixture's Press and
// Release scale tiles by ten into pixels, which cannot be done at these values. Each two-tile
// rectangle touches kMax or kMin and must still give exactly its two tiles, in row order.
TEST_F(ZoningToolTest, RectanglesAtTheTileLimitsEnd) {
    const struct {
        std::int32_t x0, y0, x1, y1;
        std::vector<std::string> zoned;
    } cases[] = {
        {kMax,
         kMax,
         kMax - 1,
         kMax,
         {fmt::format("SetZone {} {} 1", kMax - 1, kMax), fmt::format("SetZone {} {} 1", kMax, kMax)}},
        {kMin,
         kMin + 1,
         kMin,
         kMin,
         {fmt::format("SetZone {} {} 1", kMin, kMin), fmt::format("SetZone {} {} 1", kMin, kMin + 1)}},
    };
    for (const auto& c : cases) {
        sim.calls.clear();
        // Frame is not used here, so the previews are cleared by hand before each case.
        sim.ClearPreviews();
        tools.Zoning().MouseDown(c.x0, c.y0);
        tools.Zoning().Hover(true, c.x1, c.y1, false);
        EXPECT_EQ(sim.ghosts.size(), 2u);
        tools.Zoning().MouseUp(c.x1, c.y1);
        EXPECT_EQ(ZoneCalls(), c.zoned);
    }
}

} // namespace
} // namespace quarvane::test
