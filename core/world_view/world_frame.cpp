/*
 * Draws one world frame as a fixed sequence of sampler passes over the shared camera and draw
 * queue, or the smaller menu frame. The local Frame class bundles the world and per-frame state so
 * each pass only names its sampler, and every pass runs through draw_world with the same height
 * bounds and scratch buffers. FrameState carries what must persist between frames: the pulse and
 * traffic phases, the lazily built vehicle sets, the underground view's render target and the
 * ghost list, which the world frame clears once it has drawn it. Prototype lookups that must
 * succeed go through Frame::required, which raises a broken invariant when a name is missing.
 */
#include "core/world_view/world_frame.h"

#include <cmath>
#include <numbers>

#include "core/base/broken_invariant.h"
#include "core/utilities/util_network_set.h"
#include "core/world_view/frame_samplers.h"
#include "core/world_view/overlay_samplers.h"
#include "core/world_view/sampler_biomes.h"
#include "core/world_view/sampler_subway.h"
#include "core/world_view/sampler_world.h"
#include "core/world_view/zone_painters.h"

namespace quarvane::world_view {

void PhaseClock::advance(Instant now, double rate) {
    // An instant at or before the last one adds nothing, so calling advance twice with the same
    // instant counts the elapsed time only once.
    const double seconds = now > last_ ? std::chrono::duration<double>(now - last_).count() : 0.0;
    // Example: phase 0.9, then 0.5 s at rate 0.5 gives 0.9 + 0.25 = 1.15, and fmod leaves 0.15; a
    // negative rate can give a negative remainder, which the check below turns into 0.
    double p = std::fmod(phase_ + seconds * rate, 1.0);
    if (!(p >= 0.0 && p < 1.0))
        p = 0.0; // NaN or infinite rates, and the rounding of a tiny negative remainder
    phase_ = p;
    // Keeping the later instant means a clock handed an earlier time does not later count that
    // interval a second time.
    if (now > last_) last_ = now;
}

std::uint8_t pulse_alpha(double phase) {
    // Maps the sine's range -1..1 onto 0..255: phase 0.25 gives 255, phase 0 gives 127.5, which
    // truncates to 127, and phase 0.75 gives 0.
    const double v = (std::sin(2.0 * std::numbers::pi * phase) * 0.5 + 0.5) * 255.0;
    // The negated comparison also catches NaN, which would otherwise reach the cast.
    if (!(v > 0.0)) return 0;
    return v >= 255.0 ? 255 : static_cast<std::uint8_t>(v);
}

std::optional<Connections> ghost_connections(std::uint8_t mask) {
    if ((mask & 16) == 0) return std::nullopt;
    // Example: mask 22 (binary 10110) has bit 4 set, so it gives {false, true, true, false} from
    // bits 3, 2, 1 and 0.
    return Connections{(mask & 8) != 0, (mask & 4) != 0, (mask & 2) != 0, (mask & 1) != 0};
}

namespace {

// "vehicles/" + "subway-train" + ".bldg.json", spelled out so a frame builds no string.
constexpr std::string_view kSubwayTrain = "vehicles/subway-train.bldg.json";

const front_state::TileSet& no_tiles() {
    static const front_state::TileSet none;
    return none;
}

// Everything one frame's passes share.
class Frame {
public:
    Frame(const FrameWorld& w, FrameState& s)
        : world_(w), state_(s), in_{w.camera, w.queue, w.texts, w.sets} {}

    // Used for prototypes that every frame needs; a missing one is a broken invariant rather than
    // something to skip.
    BldgProtoRef required(std::string_view name) const {
        const ProtoSpritesRef set = world_.sets.get(name);
        if (!set) broken_invariant("Missing prototype '" + std::string(name) + "'");
        return set->proto;
    }

    void pass(Sampler& sampler, bool surface) {
        draw_world(in_, sampler, world_.sets.max_above_height(), world_.sets.max_under_height(), surface,
                   state_.scratch);
    }

    void ground() {
        const ProtoSpritesRef square = world_.sets.get("solid-white-square.bldg.json");
        if (!square) broken_invariant("Missing prototype 'solid-white-square.bldg.json'");
        SamplerBiomes biomes(world_.terrain, *square, world_.seed);
        pass(biomes, true);
    }

    void grid() {
        SamplerGrid grid(required("cursor.bldg.json"), 0x1F);
        pass(grid, true);
    }

    void zones(std::uint8_t alpha, std::optional<ZoneType> only = std::nullopt) {
        SamplerZones zones(required("midzone.bldg.json"), world_.front.city().zones, alpha, only);
        pass(zones, true);
    }

    void city(const Vehicles& vehicles, bool surface) {
        const auto& f = world_.front;
        SamplerWorld painter(f, world_.seed, world_.terrain, vehicles, state_.traffic.phase(), world_.sets,
                             f.clock().tick_count(), f.traffic(), f.any_car_presence());
        pass(painter, surface);
    }

    // One sprite outside the passes, over a world painter without vehicles.
    void single(const SpriteItem& item, std::uint32_t color, const std::optional<Connections>& connections,
                bool surface, bool hard_elbow) {
        const auto& f = world_.front;
        SamplerWorld painter = SamplerWorld::without_vehicles(f, world_.seed, world_.terrain,
                                                              state_.traffic.phase(), world_.sets);
        draw_proto_at_tile(in_, painter, item, color, connections, surface, hard_elbow, state_.scratch);
    }

    const FrameWorld& world_;
    FrameState& state_;
    PassInputs in_;
};

std::uint64_t surface_target(const FrameWorld& world, FrameState& state) {
    if (!state.surface_target) {
        // Targets are numbered by the order of their creation in this queue.
        state.surface_target = 0;
        world.queue.push(draw::CreateTarget{0});
    }
    // The id 0 is only right if this is the first CreateTarget pushed to this queue, and it stays
    // valid for as long as the FrameState lives.
    return *state.surface_target;
}

void start_frame(const FrameWorld& world, std::uint32_t width, std::uint32_t height) {
    world.camera.set_screen_size(width, height);
    // Clamping to INT32_MAX keeps a huge unsigned size from turning negative in the signed pixel
    // rectangle.
    world.queue.set_screen(
        draw::PixelRect{0, static_cast<std::int32_t>(std::min<std::uint32_t>(width, INT32_MAX)), 0,
                        static_cast<std::int32_t>(std::min<std::uint32_t>(height, INT32_MAX))});
}

const Vehicles& frame_vehicles(const EntireProtos& sets, std::optional<Vehicles>& cache, bool menu) {
    // Built on the first call for its kind and reused afterwards; play and menu frames keep
    // separate caches.
    if (!cache) cache = menu ? menu_vehicles(sets) : play_vehicles(sets);
    return *cache;
}

} // namespace

void draw_world_frame(const FrameWorld& world, FrameState& state, const FrameQueries& queries,
                      const FrameRequest& request) {
    start_frame(world, request.width, request.height);
    // A rate of 0.5 cycles per second makes one pulse every two seconds.
    state.pulse.advance(request.now, 0.5);
    const std::uint8_t pulse = pulse_alpha(state.pulse.phase());
    Frame frame(world, state);
    const auto& front = world.front;
    // Each city pass first advances the traffic phase; when the underground view calls this twice,
    // the second call sees no elapsed time, so vehicles move once per frame.
    auto city = [&](bool surface) {
        state.traffic.advance(request.now, front.clock().time_scale() / 3.0);
        frame.city(frame_vehicles(world.sets, state.play_vehicles, false), surface);
    };

    if (request.surface) {
        frame.ground();
        frame.grid();
        // When zoning or when a zone view is set, the zones go over the city at a higher alpha so
        // the tint stays visible; otherwise they go underneath at a fainter one.
        if (request.zoning || state.zone_view) {
            // The zoning tool shows every kind; a zone view the kind it names.
            city(true);
            frame.zones(0x7F, request.zoning ? std::nullopt : state.zone_view);
        } else {
            frame.zones(0x3F);
            city(true);
        }
    } else {
        // The underground view first renders the surface city into its own target, cleared to
        // transparent, and then returns to the screen before drawing anything underground.
        const std::uint64_t target = surface_target(world, state);
        world.queue.push(draw::SetTarget{target});
        world.queue.push(draw::FillScreen{draw::Color{0, 0, 0, 0}});
        city(true);
        world.queue.push(draw::SetTarget{std::nullopt});
        // The subway pass is optional and depends only on the rail prototype; its other prototypes
        // are still required once the rail exists.
        if (const ProtoSpritesRef rail = world.sets.get("subway/subway-rail.x.bldg.json")) {
            SamplerSubway subway(rail->proto, frame.required("subway/subway-supports.x.bldg.json"),
                                 front.subway_tiles(), front, frame.required(kSubwayTrain),
                                 front.any_car_presence(), state.traffic.phase());
            frame.pass(subway, false);
        }
        if (request.utility) {
            SamplerConduits backdrop(front.conduits(*request.utility), front,
                                     frame.required("utility/backdrop.x.bldg.json"), *request.utility, false,
                                     pulse);
            frame.pass(backdrop, false);
        }
        // With no utility selected none is dimmed; with one selected, the other two are dimmed and
        // the selected one also gets its backdrop above.
        for (const UtilId util : {UtilId::Water, UtilId::Sewer, UtilId::Power}) {
            const bool dim = request.utility && *request.utility != util;
            SamplerConduits conduits(front.conduits(util), front, frame.required(conduit_proto_name(util)),
                                     util, dim, 0xFF);
            frame.pass(conduits, false);
        }
        city(false);
        frame.grid();
        frame.zones(0x5F);
        // The saved surface picture goes over everything drawn underground, as the last step of
        // that branch.
        world.queue.push(draw::DrawTarget{target, 0x1F});
    }

    if (state.overlay != OverlayKind::none) {
        with_overlay_sampler(state.overlay, front, frame.required("solid-white-square.bldg.json"),
                             frame.required("cursor.bldg.json"),
                             [&](Sampler& sampler) { frame.pass(sampler, true); });
    }
    for (const front_state::TileSet* answer : {queries.passenger, queries.freight}) {
        if (answer == nullptr) continue;
        SamplerReachable reachable(frame.required("solid-white-square.bldg.json"), *answer);
        frame.pass(reachable, true);
    }
    auto paths = [&](const PathsIndex* answer) {
        SamplerPaths sampler(frame.required("interactivity/path-line.bldg.json"),
                             frame.required("path-end.bldg.json"),
                             frame.required("interactivity/frontage-arrow.bldg.json"), front, answer,
                             queries.query_tile, state.path_scratch);
        frame.pass(sampler, true);
    };
    // When both path answers exist, both are drawn, through-paths first; a query tile with no
    // answer still gets a pass with a null index.
    if (queries.paths_through != nullptr) {
        paths(queries.paths_through);
        if (queries.paths_end != nullptr) paths(queries.paths_end);
    } else if (queries.paths_end != nullptr) {
        paths(queries.paths_end);
    } else if (queries.query_tile) {
        paths(nullptr);
    }
    if (queries.tutorial_checks != nullptr || queries.tutorial_crosses != nullptr) {
        // Hold each mark's text for the whole pass: every marked tile then reuses one rendered text
        // instead of rendering it afresh.
        const std::uint64_t check = world.texts.intern(world.queue, kCheckMark);
        const std::uint64_t cross = world.texts.intern(world.queue, kCrossMark);
        SamplerTutorialMarks marks(frame.required("cursor.bldg.json"),
                                   queries.tutorial_checks ? *queries.tutorial_checks : no_tiles(),
                                   queries.tutorial_crosses ? *queries.tutorial_crosses : no_tiles());
        frame.pass(marks, true);
        // Released in the reverse order of interning, after the pass that used both texts has
        // finished.
        world.texts.release(world.queue, cross);
        world.texts.release(world.queue, check);
    }
    if (queries.hovered) {
        SpriteItem cursor;
        cursor.proto = frame.required("cursor.bldg.json");
        const TilePos tile = world.camera.screen_to_tile(queries.hovered->first, queries.hovered->second);
        cursor.x = tile.x;
        cursor.y = tile.y;
        // The pulse sits in the top byte of the colour, so the cursor fades in and out; a pulse of
        // 255 gives 0xFF00FFFF.
        frame.single(cursor, std::uint32_t{pulse} << 24 | 0x00FFFFu, std::nullopt, true, false);
    }
    for (const GhostItem& ghost : state.ghosts) {
        if (ghost.sprite) {
            SpriteItem item;
            item.proto = ghost.proto;
            item.x = ghost.x;
            item.y = ghost.y;
            item.rotation = ghost.rotation;
            frame.single(item, ghost.sprite->color, ghost.sprite->connections, ghost.sprite->surface,
                         ghost.sprite->hard_elbow);
        } else {
            SamplerFootprintEdges edges(frame.required("interactivity/edge.bldg.json"), ghost.proto, ghost.x,
                                        ghost.y, ghost.rotation, front);
            frame.pass(edges, true);
        }
    }
    // Tools must push their ghosts again before each frame, since the list is cleared here.
    state.ghosts.clear();
}

void draw_menu_world_frame(const FrameWorld& world, FrameState& state, std::uint32_t width,
                           std::uint32_t height) {
    // The menu frame does not advance the pulse or traffic clocks, so its vehicles draw at
    // whatever traffic phase the state already holds.
    start_frame(world, width, height);
    Frame frame(world, state);
    frame.ground();
    frame.grid();
    frame.city(frame_vehicles(world.sets, state.menu_vehicles, true), true);
}

} // namespace quarvane::world_view
