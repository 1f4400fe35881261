/*
 * Builds each play frame's world picture. It first draws the world view's own frame from the marks
 * and request, then adds passes for the tutorial's tiles, the mouse cursor and the queued
 * previews. Layers wraps the frame world and frame state, so each extra layer is either a full
 * sampling pass or a single sprite painted over a vehicle-free world. The preview queue is emptied
 * at the end of every play frame. The menu variant only advances traffic and draws the menu frame.
 */
#include "core/game_control/world_draw.h"

#include <string>
#include <string_view>

#include <fmt/format.h>

#include "core/base/broken_invariant.h"
#include "core/world_view/sampler_world.h"
#include "core/world_view/zone_painters.h"

namespace quarvane::game_control {

namespace {

using world_view::DrawItem;
using world_view::SpriteItem;

// Alpha sits in the top byte, the same layout as the cursor colour built from pulse << 24.
constexpr std::uint32_t kTutorialGood = 0xFF00FF00; // green
constexpr std::uint32_t kTutorialBad = 0xFF0000FF;  // red

// Looks a prototype up by file name. A missing one stops with broken_invariant rather than drawing
// nothing, so every name used below must exist in the loaded sets.
BldgProtoRef required(const world_view::EntireProtos& sets, std::string_view name) {
    const world_view::ProtoSpritesRef set = sets.get(name);
    if (!set) broken_invariant(fmt::format("Missing prototype '{}'", name));
    return set->proto;
}

SpriteItem sprite_at(BldgProtoRef proto, std::int32_t x, std::int32_t y, std::uint8_t rotation,
                     std::uint32_t color) {
    SpriteItem item;
    item.proto = std::move(proto);
    item.x = x;
    item.y = y;
    item.rotation = rotation;
    item.color = color;
    return item;
}

// The cursor sprite on the tiles of the tutorial's two sets.
class TutorialHighlights final : public world_view::Sampler {
public:
    TutorialHighlights(BldgProtoRef cursor, const TutorialTiles& tiles)
        : cursor_(std::move(cursor)), tiles_(tiles) {}
    // Called once per sampled tile. A tile found in both sets gets both sprites, with green
    // appended first.
    void draw(std::int32_t x, std::int32_t y, std::vector<DrawItem>& items) override {
        const TilePos tile{x, y};
        if (tiles_.good.contains(tile)) items.emplace_back(sprite_at(cursor_, x, y, 0, kTutorialGood));
        if (tiles_.bad.contains(tile)) items.emplace_back(sprite_at(cursor_, x, y, 0, kTutorialBad));
    }

private:
    BldgProtoRef cursor_;
    // Held by reference, so the highlights object must not outlive the TutorialTiles it reads.
    // update_and_draw keeps those tiles in WorldDrawState and builds the sampler per frame.
    const TutorialTiles& tiles_;
};

class Layers {
public:
    Layers(const world_view::FrameWorld& world, world_view::FrameState& state)
        : world_(world), state_(state), in_{world.camera, world.queue, world.texts, world.sets} {}

    // Passes the sets' largest above and under heights to draw_world, and reuses the frame state's
    // scratch lists across passes.
    void pass(world_view::Sampler& sampler, bool surface) {
        world_view::draw_world(in_, sampler, world_.sets.max_above_height(), world_.sets.max_under_height(),
                               surface, state_.scratch);
    }

    // One sprite outside the passes; the world around it is painted without vehicles.
    void single(const SpriteItem& item, const std::optional<std::array<bool, 4>>& flags, bool surface,
                bool hard_elbow) {
        const auto& front = world_.front;
        world_view::SamplerWorld painter = world_view::SamplerWorld::without_vehicles(
            front, world_.seed, world_.terrain, state_.traffic.phase(), world_.sets);
        world_view::draw_proto_at_tile(in_, painter, item, item.color, flags, surface, hard_elbow,
                                       state_.scratch);
    }

private:
    const world_view::FrameWorld& world_;
    world_view::FrameState& state_;
    world_view::PassInputs in_;
};

std::uint32_t pixels(std::int32_t size) {
    return size > 0 ? static_cast<std::uint32_t>(size) : 0;
}

} // namespace

// The range check runs before the cast, so no value outside 0 to kUtilCount - 1 becomes a UtilId.
std::optional<UtilId> conduit_kind_from(const std::int32_t* kind) {
    if (kind == nullptr) return std::nullopt;
    if (*kind < 0 || *kind >= static_cast<std::int32_t>(kUtilCount))
        broken_invariant(fmt::format("index out of range: utility kind {}", *kind));
    return static_cast<UtilId>(*kind);
}

void update_and_draw(const world_view::FrameWorld& world, WorldDrawState& state, const FrameMarks& marks,
                     const PlayFrame& frame) {
    world_view::FrameQueries queries;
    queries.passenger = marks.passenger_reachable;
    queries.freight = marks.freight_reachable;
    queries.paths_through = marks.paths_thru;
    queries.paths_end = marks.paths_end;
    queries.query_tile = marks.hovered_tile;
    world_view::FrameRequest request;
    request.width = pixels(frame.width);
    request.height = pixels(frame.height);
    request.surface = frame.surface_view;
    request.zoning = frame.zoning_tool;
    request.utility = frame.conduit_kind;
    request.now = frame.now;
    // The world view's own ghost list stays unused: the previews are drawn below.
    state.frame.ghosts.clear();
    world_view::draw_world_frame(world, state.frame, queries, request);

    Layers layers(world, state.frame);
    // Shifted into the top byte of the cursor colour below, so only its low 8 bits can carry
    // alpha.
    const std::uint32_t pulse = world_view::pulse_alpha(state.frame.pulse.phase());
    // Without a tutorial the sets are not touched, so they keep their contents and filled_from
    // until a tutorial step is drawn again.
    if (marks.tutorial_step != kNoTutorial) {
        tutorial_tile_sets(marks.tutorial_step, world.front, state.tutorial);
        TutorialHighlights highlights(required(world.sets, "cursor.bldg.json"), state.tutorial);
        layers.pass(highlights, true);
    }
    if (marks.cursor) {
        const TilePos tile = world.camera.screen_to_tile(marks.cursor->first, marks.cursor->second);
        // pulse << 24 | 0x00FFFF puts the pulsing alpha over a constant colour. A pulse of 128,
        // for example, gives 0x8000FFFF.
        layers.single(
            sprite_at(required(world.sets, "cursor.bldg.json"), tile.x, tile.y, 0, pulse << 24 | 0x00FFFFu),
            std::nullopt, true, false);
    }
    for (const PreviewItem& item : state.previews) {
        // An outline preview gets a full pass with the footprint edge sampler. Every other kind is
        // a single sprite, and any kind but kPreviewSprite is drawn with hard_elbow set.
        if (item.kind == kPreviewOutline) {
            world_view::SamplerFootprintEdges edges(required(world.sets, "interactivity/edge.bldg.json"),
                                                    item.proto, item.x, item.y, item.rotation, world.front);
            layers.pass(edges, true);
        } else {
            layers.single(sprite_at(item.proto, item.x, item.y, item.rotation, item.color), item.piece_flags,
                          item.surface != 0, item.kind != kPreviewSprite);
        }
    }
    // Cleared after drawing, so each queued preview shows in one play frame. draw_menu_world
    // leaves the queue alone.
    state.previews.clear();
}

void draw_menu_world(const world_view::FrameWorld& world, WorldDrawState& state, std::int32_t width,
                     std::int32_t height, world_view::Instant now) {
    // The city pass is the menu world's last layer and the only one the traffic phase moves, so the
    // clock may step before the frame is drawn.
    state.frame.traffic.advance(now, world.front.clock().time_scale() / 3.0);
    world_view::draw_menu_world_frame(world, state.frame, pixels(width), pixels(height));
}

} // namespace quarvane::game_control
