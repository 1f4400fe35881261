/*
 * Tests how ToolSet turns palette items, world keys and building buttons into a current tool and
 * an overlay. It also covers how ToolSlot sets and takes back that overlay when tools change.
 * Further tests cover what each tool does to the surface view and the frame inputs. The rest route
 * presses, releases and Escape around the UI, drags and tool switches. Most tests use ToolsFixture
 * and check RecordingSimClient's calls, overlay and world sets. The ToolSlot and lifetime tests
 * build their own sim.
 */
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/ui/flat_handles.h"
#include "tools/tool_slot.h"
#include "tools_fixture.h"

namespace quarvane::test {
namespace {

// A tool that writes down what it receives.
class ProbeTool : public BaseTool {
public:
    // The base gets null pointers; the probe only uses Activate and Deactivate.
    ProbeTool(std::vector<std::string>* log, std::string name)
        : BaseTool(nullptr, nullptr), log_(log), name_(std::move(name)) {}
    void Activate() override { log_->push_back(name_ + " activate"); }
    void Deactivate() override { log_->push_back(name_ + " deactivate"); }

private:
    std::vector<std::string>* log_;
    std::string name_;
};

TEST(ToolSlot, SwitchingDeactivatesActivatesAndBooksTheOverlay) {
    RecordingSimClient sim;
    std::vector<std::string> log;
    ProbeTool idle(&log, "idle"), a(&log, "a"), b(&log, "b");
    {
        // Constructing the slot activates its first tool; no overlay is written for it.
        ToolSlot slot(&sim, &idle);
        EXPECT_EQ(log, std::vector<std::string>{"idle activate"});
        EXPECT_TRUE(slot.Is(&idle));
        // Trace: idle had no overlay, so no reset. a with 3 writes "SetOverlay 3". a again with 4
        // resets to 0, then writes 4. b with 0 resets to 0 and writes nothing for its own 0.
        slot.Switch(&a, 3);
        slot.Switch(&a, 4); // the same tool: deactivated and activated again, its old overlay removed
        slot.Switch(&b, 0);
        EXPECT_EQ(slot.Current(), &b);
        EXPECT_EQ(log,
                  (std::vector<std::string>{"idle activate", "idle deactivate", "a activate", "a deactivate",
                                            "a activate", "a deactivate", "b activate"}));
        EXPECT_EQ(sim.calls,
                  (std::vector<std::string>{"SetOverlay 3", "SetOverlay 0", "SetOverlay 4", "SetOverlay 0"}));
        log.clear();
    }
    // Destroying the slot deactivates the current tool.
    EXPECT_EQ(log, std::vector<std::string>{"b deactivate"});
}

class ToolSetTest : public ToolsFixture {};

// The slot resets the overlay on leaving a tool only while it still shows the overlay that tool
// set. A hand change to 6 therefore survives leaving roads, but the second visit's 1 is reset to
// 0.
TEST_F(ToolSetTest, AnOverlayChangedByHandStaysWhenTheToolIsLeft) {
    tools.ChooseItem("transit - roads - item");
    EXPECT_EQ(sim.overlay, 1);
    sim.SetOverlay(6); // pollution, by hand
    tools.ChooseItem("demolish");
    EXPECT_EQ(sim.overlay, 6);

    tools.ChooseItem("transit - roads - item");
    EXPECT_EQ(sim.overlay, 1);
    tools.ChooseItem("demolish");
    EXPECT_EQ(sim.overlay, 0);
}

TEST_F(ToolSetTest, WaterThenSewerSwapsTheOverlayOnTheSameTool) {
    tools.Key(SDLK_i, false);
    EXPECT_TRUE(tools.Slot().Is(&tools.Conduits()));
    sim.calls.clear();
    tools.Key(SDLK_o, false);
    EXPECT_TRUE(tools.Slot().Is(&tools.Conduits()));
    EXPECT_EQ(tools.Conduits().utility_kind, 1);
    EXPECT_EQ(sim.calls, (std::vector<std::string>{"SetOverlay 0", "SetOverlay 4"}));
}

TEST_F(ToolSetTest, TheChoiceTableGivesToolOverlayAndParameter) {
    const struct {
        const char* item; // a palette item, or null
        SDL_Keycode key;  // a world key, or 0
        BaseTool* tool;
        std::int32_t overlay; // the overlay after choosing from the idle tool
    } cases[] = {
        {"zones - residential", SDLK_1, &tools.Zoning(), 0},
        {"zones - commercial", SDLK_2, &tools.Zoning(), 0},
        {"zones - industrial", SDLK_3, &tools.Zoning(), 0},
        {"zones - removal", SDLK_x, &tools.Zoning(), 0},
        {"transit - roads - item", SDLK_r, &tools.Roads(), 1},
        {"transit - subways - item", 0, &tools.Subways(), 1},
        {"utils - water - item", SDLK_i, &tools.Conduits(), 3},
        {"utils - sewer - item", SDLK_o, &tools.Conduits(), 4},
        {"utils - power - item", SDLK_p, &tools.Conduits(), 5},
        {"demolish", SDLK_b, &tools.Demolish(), 0},
        {"query - textual", 0, &tools.Textual(), 0},
        {"query - passenger reachable", 0, &tools.PassengerReachable(), 0},
        {"query - freight reachable", 0, &tools.FreightReachable(), 0},
        {"query - path_thru", 0, &tools.PathThru(), 0},
        {"query - path_end", 0, &tools.PathEnd(), 0},
        {"", 0, &tools.Idle(), 0},
        {"zones", 0, &tools.Idle(), 0},
        {"Demolish", 0, &tools.Idle(), 0},
    };
    for (const auto& c : cases) {
        for (bool by_key : {false, true}) {
            if (by_key && c.key == 0) continue;
            SCOPED_TRACE(testing::Message() << c.item << (by_key ? " by key" : ""));
            // Each choice starts from the idle tool at overlay 0, so the overlay checked is the
            // one the choice itself sets. Unknown items, including "zones" and "Demolish" in other
            // case, land on the idle tool.
            tools.ChooseItem("");
            ASSERT_EQ(sim.overlay, 0);
            if (by_key) {
                EXPECT_TRUE(tools.Key(c.key, false));
            } else {
                tools.ChooseItem(c.item);
            }
            EXPECT_TRUE(tools.Slot().Is(c.tool));
            EXPECT_EQ(sim.overlay, c.overlay);
        }
    }
    const struct {
        SDL_Keycode key;
        std::int32_t zone;
    } zone_keys[] = {{SDLK_1, 1}, {SDLK_2, 2}, {SDLK_3, 3}, {SDLK_x, 0}};
    // The zone keys set the zoning tool's kind: 1, 2, 3, and X for removal, 0.
    for (const auto& z : zone_keys) {
        tools.Key(z.key, false);
        EXPECT_EQ(tools.Zoning().zone_kind, z.zone);
    }
    const struct {
        SDL_Keycode key;
        std::int32_t kind;
    } conduit_keys[] = {{SDLK_i, 0}, {SDLK_o, 1}, {SDLK_p, 2}};
    for (const auto& k : conduit_keys) {
        tools.Key(k.key, false);
        EXPECT_EQ(tools.Conduits().utility_kind, k.kind);
    }
}

TEST_F(ToolSetTest, BuildingKeysAndButtonsChooseThePlacementTool) {
    const struct {
        SDL_Keycode key;
        const char* building;
        std::int32_t overlay;
    } keys[] = {
        {SDLK_SEMICOLON, "utility/coal-power-plant.bldg.json", 5},
        {SDLK_f, "roads/bus-stop.bldg.json", 0},
        {SDLK_k, "utility/water-tower.bldg.json", 3},
        {SDLK_l, "utility/sewer-pond.bldg.json", 4},
        {SDLK_v, "roads/parking-lot.bldg.json", 0},
    };
    // Each building key chooses the placement tool with that building and the overlay of the
    // building's menu.
    for (const auto& k : keys) {
        SCOPED_TRACE(k.building);
        tools.ChooseItem("");
        EXPECT_TRUE(tools.Key(k.key, false));
        EXPECT_TRUE(tools.Slot().Is(&tools.Placement()));
        EXPECT_EQ(tools.Placement().building, k.building);
        EXPECT_EQ(sim.overlay, k.overlay);
    }
    const struct {
        const char* menu;
        std::int32_t overlay;
    } menus[] = {{"utils - water", 3},      {"utils - sewer", 4},   {"utils - power", 5},
                 {"civic - fire", 7},       {"civic - health", 8},  {"civic - crime safety", 9},
                 {"civic - education", 10}, {"transit - roads", 1}, {"transit - subways", 1},
                 {"civic - parks", 0}};
    // Menus without an overlay of their own, such as parks, answer 0.
    for (const auto& m : menus)
        EXPECT_EQ(ToolSet::BuildMenuViewIndex(m.menu), m.overlay) << m.menu;
    tools.ChooseBuilding("civic/school.bldg.json", ToolSet::BuildMenuViewIndex("civic - education"));
    EXPECT_EQ(tools.Placement().building, "civic/school.bldg.json");
    EXPECT_EQ(sim.overlay, 10);
    // Not world keys: Shift+R, and anything else.
    EXPECT_FALSE(tools.Key(SDLK_r, true));
    EXPECT_FALSE(tools.Key(SDLK_q, false));
    EXPECT_TRUE(tools.Slot().Is(&tools.Placement()));
}

TEST_F(ToolSetTest, EachToolShowsItsViewAndTheFrameTellsTheWorldDrawingAboutTheTools) {
    const struct {
        const char* item;
        bool from_surface; // the view after a frame that began seen from above
        bool from_underground;
    } cases[] = {
        {"", true, true},
        {"zones - residential", true, true},
        {"transit - roads - item", true, true},
        {"transit - subways - item", false, false},
        {"utils - power - item", false, false},
        {"demolish", true, false},
        {"query - textual", true, false},
        {"query - passenger reachable", true, false},
        {"query - freight reachable", true, false},
        {"query - path_thru", true, false},
        {"query - path_end", true, false},
    };
    // From the table: the idle, zoning and road tools keep the view a frame starts with. The
    // subway and conduit tools always end underground. Demolish and the query tools always end
    // seen from above.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        tools.ChooseItem(c.item);
        sim.SetSurfaceView(true);
        Frame(0, 0);
        EXPECT_EQ(sim.SurfaceView(), c.from_surface);
        sim.SetSurfaceView(false);
        Frame(0, 0);
        EXPECT_EQ(sim.SurfaceView(), c.from_underground);
    }

    tools.ChooseItem("utils - power - item");
    // With the third argument true the frame reports the pointer as not over the world.
    ToolSet::FrameInputs in = Frame(0, 0, true);
    EXPECT_FALSE(in.mouse_over_world);
    EXPECT_FALSE(in.zoning_tool_active);
    // While the conduit tool is current, the frame points at its kind, here 2 for power; for other
    // tools the pointer is null.
    ASSERT_NE(in.conduit_kind, nullptr);
    EXPECT_EQ(*in.conduit_kind, 2);
    tools.ChooseItem("zones - industrial");
    in = Frame(0, 0);
    EXPECT_TRUE(in.mouse_over_world);
    EXPECT_TRUE(in.zoning_tool_active);
    EXPECT_EQ(in.conduit_kind, nullptr);
}

TEST_F(ToolSetTest, APressTheUiTakesOpensNoDragAndAReleaseOverTheUiReachesTheTool) {
    tools.ChooseItem("zones - residential");
    // A press the UI takes answers false and opens no drag, so the release over the button reaches
    // no tool.
    EXPECT_FALSE(tools.Press(kButtonX, kButtonY, true));
    EXPECT_FALSE(tools.Dragging());
    tools.Release(kButtonX, kButtonY);
    EXPECT_TRUE(sim.zones.empty());
    EXPECT_TRUE(sound.played.empty());

    // The world not focused (a menu open): no drag either.
    EXPECT_FALSE(tools.Press(55, 55, false));
    EXPECT_FALSE(tools.Dragging());

    // Pressed over the world at tile (5, 5), released over the button at tile (39, 29).
    EXPECT_TRUE(tools.Press(55, 55, true));
    EXPECT_TRUE(tools.Dragging());
    tools.Release(kButtonX, kButtonY);
    EXPECT_FALSE(tools.Dragging());
    // The drag spans tiles 5 to 39 by 5 to 29, so it covers (39 - 5 + 1) * (29 - 5 + 1) = 35 * 25
    // tiles. It ends with one placement sound.
    EXPECT_EQ(sim.zones.size(), 35u * 25u);
    EXPECT_TRUE(sim.zones.contains({39, 29}));
    EXPECT_EQ(sound.played.size(), 1u);
}

// A click that a button takes reaches no tool: with every tool current, the pointer moved from the world
// onto a button and clicked there changes nothing in the world, and no query turns to the tile behind
// the button. What the tool showed for the last tile of the world stays.
TEST_F(ToolSetTest, AClickOnAButtonChangesNothingInTheWorldWhateverTheTool) {
    // The tile under the button, by RecordingSimClient's ten pixels a tile.
    const Tile behind{kButtonX / 10, kButtonY / 10};
    // The " x y" ending that any logged call naming the tile behind would carry.
    const std::string behind_text = " " + std::to_string(behind.first) + " " + std::to_string(behind.second);
    const char* const items[] = {
        "zones - residential",
        "zones - removal",
        "transit - roads - item",
        "transit - subways - item",
        "utils - water - item",
        "utils - power - item",
        "demolish",
        "query - textual",
        "query - passenger reachable",
        "query - freight reachable",
        "query - path_thru",
        "query - path_end",
        "",
        "building",
    };
    for (const char* item : items) {
        SCOPED_TRACE(*item == '\0' ? "the idle tool" : item);
        if (std::string(item) == "building") {
            tools.ChooseBuilding("civic/school.bldg.json", 10);
        } else {
            tools.ChooseItem(item);
        }
        // A building behind the button gives the demolish tool something it could remove. The
        // treasury is reset so that any charge would show.
        sim.buildings = {behind};
        sim.treasury = 100000;
        // Tile (2, 3) is the last world tile before the button; the hovered mark and texts
        // captured next belong to it.
        Frame(2, 3);
        sim.calls.clear();
        const auto zones = sim.zones;
        const auto roads = sim.roads;
        const auto hovered = sim.hovered;

        // Onto the button, pressed and released there, a frame between each.
        Frame(behind.first, behind.second, true);
        EXPECT_FALSE(tools.Press(kButtonX, kButtonY, true));
        Frame(behind.first, behind.second, true);
        tools.Release(kButtonX, kButtonY);
        Frame(behind.first, behind.second, true);

        EXPECT_FALSE(tools.Dragging());
        EXPECT_EQ(sim.buildings, (std::set<Tile>{behind}));
        EXPECT_EQ(sim.zones, zones);
        EXPECT_EQ(sim.roads, roads);
        EXPECT_TRUE(sim.subway.empty());
        for (const auto& conduits : sim.conduits)
            EXPECT_TRUE(conduits.empty());
        EXPECT_EQ(sim.treasury, 100000);
        EXPECT_EQ(sim.hovered, hovered);
        for (const Ghost& ghost : sim.ghosts)
            EXPECT_NE((Tile{ghost.x, ghost.y}), behind) << ghost;
        for (const std::string& call : sim.calls) {
            for (const char* edit : {"PlaceBuilding", "DemolishBuildingAt", "SetZone", "DeductCash",
                                     "PlaceConduit", "RemoveConduitsAt", "PlaceSubway", "RemoveSubwayAt"})
                EXPECT_FALSE(call.starts_with(edit)) << call;
            // No query turns to the tile behind; choosing a placement's rotation for it only asks.
            if (!call.starts_with("AutoRotatePlacement")) {
                EXPECT_FALSE(call.ends_with(behind_text)) << call;
            }
        }
        // A click the UI takes also leaves no refusal for the tools to report.
        EXPECT_EQ(tools.TakeRefusal(), std::nullopt);
        if (tools.Slot().Is(&tools.Textual())) {
            UiState& state = *from_flat(ui.State());
            // The textual query still shows the coordinates of the last world tile, not the tile
            // behind the button.
            EXPECT_EQ(state.text(state.index_of("query - coords")), "(2, 3)");
        }
    }
}

TEST_F(ToolSetTest, EscapeEndsTheDragThenTheToolThenOpensThePauseMenu) {
    // With the idle tool and no drag, Escape has nothing to end and asks for the pause menu.
    EXPECT_EQ(tools.Escape(), ToolSet::EscapeOutcome::kOpenPauseMenu);
    tools.ChooseItem("transit - roads - item");
    Press(1, 1);
    // With a drag open, Escape ends only the drag; the road tool stays current.
    EXPECT_EQ(tools.Escape(), ToolSet::EscapeOutcome::kDragAbandoned);
    EXPECT_TRUE(tools.Slot().Is(&tools.Roads()));
    // The next frame's hover comes without the drag: a one-tile preview.
    Frame(4, 1);
    // Without the drag the preview covers only the hovered tile, one ghost.
    EXPECT_EQ(sim.ghosts.size(), 1u);
    // A second Escape leaves the tool for idle, which also resets the road overlay to 0.
    EXPECT_EQ(tools.Escape(), ToolSet::EscapeOutcome::kToolLeft);
    EXPECT_TRUE(tools.Slot().Is(&tools.Idle()));
    EXPECT_EQ(sim.overlay, 0);
    EXPECT_EQ(tools.Escape(), ToolSet::EscapeOutcome::kOpenPauseMenu);
}

TEST_F(ToolSetTest, AToolChosenDuringADragReceivesItsRelease) {
    tools.ChooseItem("zones - residential");
    Press(1, 1);
    tools.ChooseItem("demolish");
    sim.buildings = {{1, 1}};
    // The release goes to demolish, the tool current when it arrives. The drag begun by zoning
    // sets no zone.
    Release(1, 1);
    EXPECT_EQ(sim.calls.back(), "DemolishBuildingAt 1 1");
    EXPECT_TRUE(sim.zones.empty());
}

TEST(ToolSetLifetime, DestroyingTheSetDeactivatesTheCurrentToolFirst) {
    RecordingSimClient sim;
    RecordingSound sound;
    {
        ToolSet tools(&sim, &sound, nullptr);
        tools.ChooseItem("query - path_end");
        tools.Frame(3, 4, false);
        sim.calls.clear();
    }
    // Leaving scope destroys the set, which deactivates the path-end tool. That ends its
    // subscription and clears the hovered mark.
    EXPECT_EQ(sim.calls, (std::vector<std::string>{"Unsubscribe PathsEnd", "ClearHoveredTile"}));
}

} // namespace
} // namespace quarvane::test
