#pragma once

// One frame of the world: the passes in their fixed order (ground, grid, zones, the city, subway and
// conduits underground, overlay, query answers, tutorial marks, cursor, tool ghosts), in the surface
// or the underground view, and the world behind the main menu. No clock is read here: the instant of
// the frame comes in.

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/base/draw/draw_queue.h"
#include "core/base/draw/text_store.h"
#include "core/front_state/front_state.h"
#include "core/world_view/camera_view.h"
#include "core/world_view/draw_world.h"
#include "core/world_view/overlay_kind.h"
#include "core/world_view/sampler_paths.h"
#include "core/world_view/sampler_world.h"
#include "core/world_view/sprite_sets.h"
#include "core/world_view/terrain.h"
#include "core/world_view/world_seed.h"

namespace quarvane::world_view {

using Instant = std::chrono::steady_clock::time_point;

// A phase in [0, 1) that runs at a rate given at each advance (cycles per second).
class PhaseClock {
public:
    explicit PhaseClock(Instant start) : last_(start) {}
    // phase := (phase + seconds since the last advance × rate) mod 1; an instant before the last one
    // counts as no time.
    void advance(Instant now, double rate);
    double phase() const { return phase_; }
    // For tests and saved states.
    void set_phase(double phase) { phase_ = phase; }

private:
    double phase_ = 0.0;
    Instant last_;
};

// The pulsing alpha of a phase: ⌊(sin(2π phase) × 0.5 + 0.5) × 255⌋ within 0..255.
std::uint8_t pulse_alpha(double phase);

// One preview of a tool for this frame: a sprite, or (without `sprite`) the outline of a footprint.
struct GhostItem {
    struct Sprite {
        std::uint32_t color = 0xFFFFFFFF;
        std::optional<Connections> connections; // world directions (0, −1), (0, +1), (−1, 0), (+1, 0)
        bool surface = true;
        bool hard_elbow = false;
    };
    BldgProtoRef proto;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint8_t rotation = 0;
    std::optional<Sprite> sprite;
};

// The connections of a piece mask: none without bit 4; else bits 3, 2, 1, 0.
std::optional<Connections> ghost_connections(std::uint8_t mask);

// What outlives a frame, owned by the game's core object.
struct FrameState {
    explicit FrameState(Instant start) : pulse(start), traffic(start) {}

    PhaseClock pulse;   // one cycle every two seconds
    PhaseClock traffic; // the vehicles' phase: time scale ÷ 3 cycles per second
    OverlayKind overlay = OverlayKind::none;
    // The zone kind the player looks at (the views menu's zone items): its tiles are tinted over the
    // city as while zoning, the other kinds' not at all. None: every zone under the city.
    std::optional<ZoneType> zone_view;
    // The underground view's picture of the surface: created in the world queue by the first
    // underground frame, as that queue's first render target.
    std::optional<std::uint64_t> surface_target;
    // The vehicle prototypes, looked up by the first frame of each kind.
    std::optional<Vehicles> play_vehicles;
    std::optional<Vehicles> menu_vehicles;
    std::vector<GhostItem> ghosts;
    DrawScratch scratch;
    std::vector<DrawItem> path_scratch;
};

// The long-lived pieces a frame draws with.
struct FrameWorld {
    CameraView& camera;
    draw::DrawQueue& queue;
    draw::TextStore& texts;
    const EntireProtos& sets;
    const Terrain& terrain;
    WorldSeed& seed;
    const front_state::FrontState& front;
};

// Query answers and highlights of this frame (each absent when there is none).
struct FrameQueries {
    const front_state::TileSet* passenger = nullptr;
    const front_state::TileSet* freight = nullptr;
    const PathsIndex* paths_through = nullptr;
    const PathsIndex* paths_end = nullptr;
    std::optional<TilePos> query_tile;
    // The tutorial's check and cross sets; absent without a tutorial step.
    const front_state::TileSet* tutorial_checks = nullptr;
    const front_state::TileSet* tutorial_crosses = nullptr;
    // The mouse pixel when the mouse is over the world.
    std::optional<std::pair<std::int32_t, std::int32_t>> hovered;
};

struct FrameRequest {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool surface = true;
    bool zoning = false;
    std::optional<UtilId> utility;
    Instant now;
};

// The world frame; empties the ghost list.
void draw_world_frame(const FrameWorld& world, FrameState& state, const FrameQueries& queries,
                      const FrameRequest& request);
// The world behind the main menu: ground, grid and the city, the cursor standing in for every vehicle.
void draw_menu_world_frame(const FrameWorld& world, FrameState& state, std::uint32_t width,
                           std::uint32_t height);

} // namespace quarvane::world_view
