#pragma once

// The world picture of one play frame and the world behind the main menu, drawn into the game's world
// draw queue. The layers up to the path answers are the world view's world frame; this adds the
// tutorial's highlighted tiles, the mouse cursor and the tools' previews on top. No clock is read
// here: each frame's instant comes in.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/game_control/previews.h"
#include "core/game_control/tutorial_tiles.h"
#include "core/menus/tutorial.h"
#include "core/world_view/world_frame.h"

namespace quarvane::game_control {

// What the world drawing keeps from one frame to the next, owned by the game.
struct WorldDrawState {
    explicit WorldDrawState(world_view::Instant start) : frame(start) {}

    // The pulse and traffic clocks, the overlay kind, the underground picture's target and the
    // passes' scratch lists.
    world_view::FrameState frame;
    // Queued since the last play frame.
    std::vector<PreviewItem> previews;
    // The tutorial's tile sets, kept from one play frame to the next and refilled in the same storage
    // when the tables they are read from change.
    TutorialTiles tutorial;
};

// The play frame's request, as the front end gives it. A negative size counts as 0 (a window being
// minimised), never as a huge unsigned one that would make every pass walk billions of tiles.
struct PlayFrame {
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool surface_view = true;
    bool zoning_tool = false;
    // The utility of the current conduits tool; none when another tool is current.
    std::optional<UtilId> conduit_kind;
    world_view::Instant now;
};

// The answers and pointers a play frame shows, each absent when there is none. The game indexes
// each query answer once when it arrives (world_view::reachable_tile_set, world_view::index_paths).
struct FrameMarks {
    const front_state::TileSet* passenger_reachable = nullptr;
    const front_state::TileSet* freight_reachable = nullptr;
    const world_view::PathsIndex* paths_thru = nullptr;
    const world_view::PathsIndex* paths_end = nullptr;
    // The tile a query tool hovers.
    std::optional<TilePos> hovered_tile;
    // The mouse position in window pixels while it is over the world.
    std::optional<std::pair<std::int32_t, std::int32_t>> cursor;
    TutorialStep tutorial_step = kNoTutorial;
};

// The conduit kind the flat interface passes by pointer: null for none; a kind outside 0 to 2 is a
// broken invariant.
std::optional<UtilId> conduit_kind_from(const std::int32_t* kind);

// The play frame: the world frame (ground, grid, zones, city, subway and conduits underground,
// overlay, reachable tiles, paths), then the tutorial's tiles ("cursor.bldg.json" green on the first
// set and red on the second), the cursor (yellow, its alpha pulsing) and the previews in queue order;
// empties the preview queue.
void update_and_draw(const world_view::FrameWorld& world, WorldDrawState& state, const FrameMarks& marks,
                     const PlayFrame& frame);

// The world behind the main menu: ground, grid and the city, "cursor.bldg.json" standing in for buses
// and trucks. The vehicles keep moving with the time scale; the previews stay queued.
void draw_menu_world(const world_view::FrameWorld& world, WorldDrawState& state, std::int32_t width,
                     std::int32_t height, world_view::Instant now);

} // namespace quarvane::game_control
