// The prototype queries, previews, world drawing and utility rows of a running game, through the flat
// functions on the repository's prototypes.
#include "control_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarvane::game_control::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class ControlFlatDraw : public InstalledSuite {
protected:
    // The list's texts, each released once, then the list.
    static std::vector<std::string> take(StringList* list) {
        // The strings are copied into the vector before each C text is freed, so the result does
        // not depend on the list's memory after this returns.
        std::vector<std::string> out;
        // The count is read once, before any text is taken. An empty list skips the loop, but the
        // list itself is still passed to string_list_free.
        const size_t n = string_list_count(list);
        for (size_t i = 0; i < n; ++i) {
            char* text = string_list_get(list, i);
            out.emplace_back(text);
            // Texts from a string list are released with proto_query_free_c_string, not
            // control_free_c_string; the two frees are kept apart in these tests.
            proto_query_free_c_string(text);
        }
        string_list_free(list);
        return out;
    }

    // Commands of the world queue, by kind, taken and released.
    static std::vector<int> drain_kinds(::GameControl* game) {
        // Only the kind of each command is kept, so the tests can check that something was drawn
        // without depending on its exact order or content.
        std::vector<int> kinds;
        DrawCommand command;
        // The loop pops until the queue reports empty. Every call therefore leaves the world queue
        // empty, and the next drain sees only commands queued after it.
        while (draw_queue_pop(control_draw_context(game), &command)) {
            kinds.push_back(command.kind);
            draw_queue_free_command(&command);
        }
        return kinds;
    }
};

// A lookup matches the file name exactly and is case-sensitive. Conduit kind 0 names the water
// pipe's prototype, so its name resolves to the same index.
TEST_F(ControlFlatDraw, ProtoIndexIsExactAndCaseSensitive) {
    Game game(install());
    ASSERT_NE(game.handle(), nullptr);
    const std::int64_t pipe = control_proto_index(game.handle(), "utility/water-pipe.x.bldg.json");
    ASSERT_GE(pipe, 0);
    // This text comes from the control side and is released with control_free_c_string.
    char* name = control_conduit_proto_name(0);
    EXPECT_EQ(control_proto_index(game.handle(), name), pipe);
    control_free_c_string(name);
    ::testing::internal::CaptureStdout();
    // A name that differs only in letter case, or an empty name, returns -1 and prints a "Can't
    // find proto" line, which the capture below checks.
    EXPECT_EQ(control_proto_index(game.handle(), "utility/Water-pipe.x.bldg.json"), -1);
    EXPECT_EQ(control_proto_index(game.handle(), ""), -1);
    // The simulation thread may print its own lines meanwhile; these two must come, in this order.
    EXPECT_THAT(::testing::internal::GetCapturedStdout(),
                ::testing::HasSubstr("Can't find proto \"utility/Water-pipe.x.bldg.json\"\nCan't find proto \"\"\n"));
}

// The info text is built from the prototype: its name, the cost paid now and the monthly upkeep.
// The "nothing" prototype is present but costs 0.
TEST_F(ControlFlatDraw, ProtoFiguresAndInfoText) {
    Game game(install());
    ASSERT_NE(game.handle(), nullptr);
    const std::int64_t station = control_proto_index(game.handle(), "civic/fire-station.bldg.json");
    ASSERT_GE(station, 0);
    EXPECT_EQ(control_proto_cost(game.handle(), station), 6000u);
    char* info = control_proto_info_text(game.handle(), station);
    EXPECT_STREQ(info, "Fire Station, $6000 now, $150/mo");
    proto_query_free_c_string(info);
    const std::int64_t nothing = control_proto_index(game.handle(), "nothing.bldg.json");
    ASSERT_GE(nothing, 0);
    EXPECT_EQ(control_proto_cost(game.handle(), nothing), 0u);
}

TEST_F(ControlFlatDraw, NameListsComeSortedAndReleaseEveryText) {
    Game game(install());
    ASSERT_NE(game.handle(), nullptr);
    // All six functions share one signature, so a single loop can cover every list. Each name a
    // list returns must resolve back to a prototype index.
    StringList* (*const lists[])(const ::GameControl*) = {
        control_proto_names_fire_safety, control_proto_names_healthcare, control_proto_names_crime_safety,
        control_proto_names_education,   control_proto_names_road_menu,  control_proto_names_subway_menu,
    };
    for (auto list : lists) {
        for (const std::string& n : take(list(game.handle())))
            EXPECT_GE(control_proto_index(game.handle(), n.c_str()), 0) << n;
    }
    EXPECT_THAT(take(control_proto_names_fire_safety(game.handle())),
                ::testing::Contains("civic/fire-station.bldg.json"));
    // Kinds 0, 1 and 2 each have at least one providing prototype.
    for (std::uint8_t kind = 0; kind < 3; ++kind)
        EXPECT_FALSE(take(control_proto_names_providing(game.handle(), kind)).empty()) << int(kind);
    // A kind outside the three is provided by nothing; the empty list is still released.
    EXPECT_TRUE(take(control_proto_names_providing(game.handle(), 7)).empty());
}

// Previews gathered during a frame are held in the draw state. The menu-world draw leaves them in
// place; a play frame draws them and clears them.
TEST_F(ControlFlatDraw, PlayFrameDrawsAndEmptiesThePreviews) {
    Game game(install());
    ASSERT_NE(game.handle(), nullptr);
    // Marking the world loaded and then draining gives an empty queue, so later checks see only
    // this test's drawing.
    control_mark_loaded(game.handle());
    (void)drain_kinds(game.handle());
    const std::int64_t road = control_proto_index(game.handle(), "roads/road.x.bldg.json");
    const std::int64_t station = control_proto_index(game.handle(), "civic/fire-station.bldg.json");
    ASSERT_GE(road, 0);
    ASSERT_GE(station, 0);
    const std::uint32_t white = 0xFFFFFFFF;
    // The flag word and the rest of the arguments are passed through as given; the colour is read
    // through its pointer.
    control_draw_ghost_building(game.handle(), road, 1, 1, 0, 1, &white, 0x10 | 0x5, 0);
    control_draw_placement_extra(game.handle(), station, 2, 2, 1);
    // One preview for the ghost road and one for the placement extra.
    EXPECT_EQ(game.core().draw_state().previews.size(), 2u);
    // Behind the main menu the previews wait for the next play frame.
    control_draw_menu_world(game.handle(), 640, 360);
    EXPECT_EQ(game.core().draw_state().previews.size(), 2u);
    EXPECT_FALSE(drain_kinds(game.handle()).empty());

    control_set_cursor_tile(game.handle(), 320, 180);
    // The surface pass gives no water pointer and the other pass points at a zero. Both must draw
    // and clear the previews, even though the second frame starts with none.
    for (const bool surface : {true, false}) {
        const std::int32_t water = 0;
        control_update_and_draw(game.handle(), 640, 360, surface, false, surface ? nullptr : &water);
        EXPECT_TRUE(game.core().draw_state().previews.empty());
        EXPECT_FALSE(drain_kinds(game.handle()).empty());
    }
}

// Judging by the test name and the checks below, the extra arguments start a game that sits behind
// the main menu and loads only part of the prototypes.
TEST_F(ControlFlatDraw, MainMenuGameDrawsTheWorldBehindTheMenu) {
    Game game(install(), "", "", "", true);
    ASSERT_NE(game.handle(), nullptr);
    control_mark_loaded(game.handle());
    // Behind the main menu only the decorations and the drawing's own sprites are loaded.
    ::testing::internal::CaptureStdout();
    // The lookup fails and prints a line; that output is captured only to keep it out of the test
    // log.
    EXPECT_EQ(control_proto_index(game.handle(), "civic/fire-station.bldg.json"), -1);
    ::testing::internal::GetCapturedStdout();
    EXPECT_GE(control_proto_index(game.handle(), "nothing.bldg.json"), 0);
    // Each of the three frames must leave the game running (step returns false) and queue world
    // commands from the menu draw.
    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_FALSE(game.step());
        control_draw_menu_world(game.handle(), 800, 600);
        EXPECT_FALSE(drain_kinds(game.handle()).empty());
    }
}

// Auto-rotation changes the value only for buildings it handles. The park's value comes back as it
// was, while the fire station is turned to 0 to face the road.
TEST_F(ControlFlatDraw, AutoRotateLeavesOtherBuildingsAlone) {
    Game game(install());
    ASSERT_NE(game.handle(), nullptr);
    control_mark_loaded(game.handle());
    const std::int64_t road = control_proto_index(game.handle(), "roads/road.x.bldg.json");
    const std::int64_t station = control_proto_index(game.handle(), "civic/fire-station.bldg.json");
    const std::int64_t park = control_proto_index(game.handle(), "civic/park.bldg.json");
    ASSERT_GE(road, 0);
    ASSERT_GE(station, 0);
    ASSERT_GE(park, 0);
    // A road along the top side of a 2 × 2 footprint at (10, 10).
    for (std::int32_t x = 8; x < 14; ++x)
        control_place_building(game.handle(), road, x, 9, 0);
    std::uint32_t rotation = 0x0302;
    control_auto_rotate_placement(game.handle(), park, 10, 10, &rotation);
    EXPECT_EQ(rotation, 0x0302u);
    rotation = 2;
    control_auto_rotate_placement(game.handle(), station, 10, 10, &rotation);
    EXPECT_EQ(rotation, 0u);
}

// Each network row is shown only when the tile belongs to that network. Hiding the panel clears
// every row, even rows that were shown by hand.
TEST_F(ControlFlatDraw, UtilRowsShowOnlyTheNetworksOfTheTile) {
    Game game(install());
    ASSERT_NE(game.handle(), nullptr);
    const char* labels[] = {"query - power network - label", "query - water network - label",
                            "query - sewer network - label"};
    // A tile on no network: every row hidden, the title left as it was.
    util_network_panel_show(game.ui(), game.handle(), 0, 0);
    for (const char* label : labels)
        EXPECT_FALSE(ui_is_shown(game.ui(), label)) << label;
    EXPECT_FALSE(ui_is_shown(game.ui(), "query - util - title"));
    // Showing the rows by hand makes sure that hide really hides them, not that they were hidden
    // already.
    for (const char* label : labels)
        ui_set_shown(game.ui(), label, true);
    util_network_panel_hide(game.ui());
    for (const char* label : labels)
        EXPECT_FALSE(ui_is_shown(game.ui(), label)) << label;
}

} // namespace
} // namespace quarvane::game_control::testing
