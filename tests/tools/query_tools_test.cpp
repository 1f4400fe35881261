/*
 * Checks the four path and reachability query tools against RecordingSimClient through
 * ToolsFixture. Resting on one tile sends one subscription for it, and moving to another tile ends
 * the old subscription before sending the new one. Leaving the tool, by choosing another item,
 * ends the subscription and then clears the hovered-tile mark. Each case picks its tool by palette
 * item and drives it with the fixture's Frame, Press and Release helpers.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools_fixture.h"

namespace quarvane::test {
namespace {

class QueryToolsTest : public ToolsFixture {};

TEST_F(QueryToolsTest, OneSubscriptionPerTileAndLeavingEndsItAndClearsTheMark) {
    const struct {
        const char* item;
        const char* kind;
    } cases[] = {
        {"query - path_end", "PathsEnd"},
        {"query - path_thru", "PathsThru"},
        {"query - passenger reachable", "PassengerReachable"},
        {"query - freight reachable", "FreightReachable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        tools.ChooseItem(c.item);
        // Clearing after the choice makes calls[0] the subscription for (4, 4), so calls[1] and
        // calls[2] below are the Unsubscribe and Subscribe of the first move, to (5, 4).
        sim.calls.clear();
        sim.subscriptions_sent.clear();
        // At rest, under the UI or not, dragging or not: one subscription.
        for (int frame = 0; frame < 20; ++frame)
            Frame(4, 4, frame % 2 == 0);
        Press(4, 4);
        Frame(4, 4);
        Release(4, 4);
        EXPECT_EQ(sim.subscriptions_sent[c.kind], 1);
        EXPECT_EQ(sim.hovered, (Tile{4, 4}));
        // Ten tiles, ten subscriptions, each after the end of the one before.
        for (int x = 5; x < 15; ++x)
            Frame(x, 4);
        // One subscription for (4, 4) plus one for each of x = 5 to 14 gives 1 + 10 = 11.
        EXPECT_EQ(sim.subscriptions_sent[c.kind], 11);
        EXPECT_EQ(sim.hovered, (Tile{14, 4}));
        EXPECT_EQ(sim.calls[1], std::string("Unsubscribe ") + c.kind);
        EXPECT_EQ(sim.calls[2], std::string("Subscribe ") + c.kind + " 5 4");
        // Clicks change nothing in the world.
        EXPECT_TRUE(sim.zones.empty() && sim.roads.empty() && sim.buildings.empty());

        sim.calls.clear();
        tools.ChooseItem("");
        EXPECT_EQ(sim.calls,
                  (std::vector<std::string>{std::string("Unsubscribe ") + c.kind, "ClearHoveredTile"}));
        EXPECT_FALSE(sim.hovered);
    }
}

TEST_F(QueryToolsTest, SwitchingFromPassengersToFreightEndsThePassengerQueryFirst) {
    tools.ChooseItem("query - passenger reachable");
    Frame(2, 2);
    sim.calls.clear();
    // The passenger tool's Unsubscribe and ClearHoveredTile come before the freight tool's first
    // Subscribe, so at no point are both kinds watched.
    tools.ChooseItem("query - freight reachable");
    Frame(2, 2);
    EXPECT_EQ(sim.calls, (std::vector<std::string>{"Unsubscribe PassengerReachable", "ClearHoveredTile",
                                                   "Subscribe FreightReachable 2 2"}));
    EXPECT_EQ(sim.hovered, (Tile{2, 2}));
}

} // namespace
} // namespace quarvane::test
