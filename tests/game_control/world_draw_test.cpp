// The play frame's top layers (tutorial tiles, cursor, previews) and the menu world, read back from
// the world draw queue of a small city.
#include "core/game_control/world_draw.h"

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/broken_invariant.h"
#include "draw_city.h"
#include "tests/world_view/frame_fixture.h"

namespace quarvane::game_control {
namespace {

using namespace std::chrono_literals;
using draw::Command;
using world_view::BuildingSprites;
using world_view::Instant;
using world_view::NetworkSprites;
using I = sim::InfoUpdate;

// WorldDrawState is built with kStart, and the phases in these tests are measured from it. For
// example, 500 ms after kStart the pulse phase is 0.25.
const Instant kStart{std::chrono::hours(5)};

constexpr draw::Color kGreen{0, 255, 0, 255};
constexpr draw::Color kRed{255, 0, 0, 255};

// A small drawn city and a world draw state started at kStart. Helpers run a play or menu frame
// and return only that frame's drained queue commands. Filters find a prototype's image commands
// by their image ids.
class WorldDrawTest : public ::testing::Test {
protected:
    world_view::FrameWorld world() { return city_.world(); }
    // A 640 × 360 play frame at the given time, with the surface view on unless told otherwise.
    static PlayFrame play(Instant now, bool surface = true) {
        PlayFrame f;
        f.width = 640;
        f.height = 360;
        f.surface_view = surface;
        f.now = now;
        return f;
    }
    // The queue is drained right after each update_and_draw, so commands from earlier frames never
    // mix into the result.
    std::vector<Command> frame(const FrameMarks& marks, const PlayFrame& f) {
        update_and_draw(world(), state_, marks, f);
        return world_view::testing::drain(city_.queue);
    }
    std::vector<Command> menu_of_size(std::int32_t w, std::int32_t h) {
        draw_menu_world(world(), state_, w, h, kStart);
        return world_view::testing::drain(city_.queue);
    }
    std::vector<Command> menu(Instant now) {
        draw_menu_world(world(), state_, 640, 360, now);
        return world_view::testing::drain(city_.queue);
    }

    // The set of image ids that a prototype's sprites use. A DrawImage command is matched to a
    // prototype by membership in this set.
    std::set<std::uint64_t> images_of(const std::string& name) const {
        return world_view::testing::prototype_images(city_.sets(), *city_.proto(name));
    }
    // The image commands of a prototype, with their positions in the stream.
    std::vector<std::pair<std::size_t, draw::DrawImage>> images(const std::vector<Command>& cmds,
                                                                const std::string& name) const {
        const auto imgs = images_of(name);
        std::vector<std::pair<std::size_t, draw::DrawImage>> out;
        // The stream index is kept with each match, so tests can compare the drawing order of
        // layers.
        for (std::size_t i = 0; i < cmds.size(); ++i)
            if (const auto* d = std::get_if<draw::DrawImage>(&cmds[i]); d && imgs.contains(d->image))
                out.emplace_back(i, *d);
        return out;
    }
    // Keeps only the matches whose tint equals the given colour exactly, alpha included.
    std::vector<std::size_t> tinted(const std::vector<Command>& cmds, const std::string& name,
                                    draw::Color tint) const {
        std::vector<std::size_t> out;
        for (const auto& [i, d] : images(cmds, name))
            if (d.tint == tint) out.push_back(i);
        return out;
    }
    // The outline kind builds an outline at rotation 0, and every other kind builds a ghost in the
    // given colour. The default 0x80FFFFFF shows up in the stream as tint {255, 255, 255, 0x80},
    // so the top byte is alpha.
    PreviewItem preview(const std::string& name, std::int32_t x, std::int32_t y, std::uint8_t kind,
                        std::uint32_t color = 0x80FFFFFF) {
        const AllProtos& all = *city_.front().protos();
        const std::uint64_t index = city_.proto(name)->id;
        return kind == kPreviewOutline ? outline_preview(all, index, x, y, 0)
                                       : ghost_preview(all, index, x, y, 0, 1, color, 0, kind);
    }

    testing::DrawCity city_;
    WorldDrawState state_{kStart};
};

TEST_F(WorldDrawTest, TutorialTilesAreCursorsInGreenAndRedWithoutTexts) {
    auto& f = city_.front();
    // Power network 0 has 3 of 10 in use and serves (1, 1). Network 1 is full (10 of 10) and
    // serves (2, 1). Zone (5, 5) is tied to no network.
    f.zone_change(1, 1, ZoneType::Residential, false); // served by a network with room
    f.zone_change(2, 1, ZoneType::Residential, false); // on a full network
    f.zone_change(5, 5, ZoneType::Commercial, false);  // on none
    city_.info(I::UtilNetworkUpdate{UtilId::Power, 0, 10, 3});
    city_.info(I::UtilNetworkUpdate{UtilId::Power, 1, 10, 10});
    city_.info(I::UtilNetworkAt{{1, 1}, UtilId::Power, 0});
    city_.info(I::UtilNetworkAt{{2, 1}, UtilId::Power, 1});

    const struct {
        TutorialStep step;
        std::size_t green, red;
    } cases[] = {{6, 1, 2}, {7, 0, 3}, {4, 2, 0}, {3, 0, 0}, {0, 0, 0}, {kNoTutorial, 0, 0}};
    for (const auto& c : cases) {
        FrameMarks marks;
        marks.tutorial_step = c.step;
        const auto cmds = frame(marks, play(kStart));
        EXPECT_EQ(tinted(cmds, "cursor.bldg.json", kGreen).size(), c.green) << int{c.step};
        EXPECT_EQ(tinted(cmds, "cursor.bldg.json", kRed).size(), c.red) << int{c.step};
        // No step may emit any RenderText command.
        for (const Command& cmd : cmds)
            EXPECT_FALSE(std::holds_alternative<draw::RenderText>(cmd)) << int{c.step};
    }
}

// The cursor's pulse is yellow with a changing alpha. In the stream it must come after the green
// tutorial tile and before the ghost preview.
TEST_F(WorldDrawTest, CursorPulsesAboveTheTutorialAndBelowThePreviews) {
    city_.front().zone_change(1, 1, ZoneType::Industrial, false);
    FrameMarks marks;
    marks.tutorial_step = 3;
    marks.cursor = std::pair{320, 180};
    state_.previews.push_back(preview("house.bldg.json", 2, 2, kPreviewSprite, 0x80FFFFFF));

    // Phase 0 gives alpha 127; half a second later the phase is 0.25 and the alpha 255; at 0.375,
    // (sin(0.75π) × 0.5 + 0.5) × 255 = 217.7.
    const struct {
        Instant now;
        std::uint8_t alpha;
    } cases[] = {{kStart, 127}, {kStart + 500ms, 255}, {kStart + 750ms, 217}};
    for (const auto& c : cases) {
        // A play frame empties the preview queue, so the ghost is queued again before each later
        // case.
        if (state_.previews.empty())
            state_.previews.push_back(preview("house.bldg.json", 2, 2, kPreviewSprite, 0x80FFFFFF));
        const auto cmds = frame(marks, play(c.now));
        const auto cursor = tinted(cmds, "cursor.bldg.json", draw::Color{255, 255, 0, c.alpha});
        ASSERT_EQ(cursor.size(), 1u) << int{c.alpha};
        const auto green = tinted(cmds, "cursor.bldg.json", kGreen);
        ASSERT_EQ(green.size(), 1u);
        const auto ghost = tinted(cmds, "house.bldg.json", draw::Color{255, 255, 255, 0x80});
        ASSERT_EQ(ghost.size(), 1u);
        // Stream order is the layering: tutorial tile, then cursor, then preview.
        EXPECT_LT(green[0], cursor[0]);
        EXPECT_LT(cursor[0], ghost[0]);
        EXPECT_TRUE(state_.previews.empty());
    }
}

// A house stands at (4, 4). The queue holds a faint house ghost (alpha 0x40), then a fire-station
// outline over the house, then a stronger house ghost (alpha 0xC0).
TEST_F(WorldDrawTest, PreviewsDrawInQueueOrderOnceAndWaitThroughMenuFrames) {
    city_.front().place_building(city_.proto("house.bldg.json"), 4, 4, 0, false, false);
    state_.previews.push_back(preview("house.bldg.json", 1, 1, kPreviewSprite, 0x40FFFFFF));
    state_.previews.push_back(preview("fire-station.bldg.json", 4, 4, kPreviewOutline));
    state_.previews.push_back(preview("house.bldg.json", 2, 2, kPreviewSprite, 0xC0FFFFFF));

    // A menu frame draws none of them and keeps them.
    const auto menu_cmds = menu(kStart);
    EXPECT_TRUE(images(menu_cmds, "interactivity/edge.bldg.json").empty());
    EXPECT_TRUE(tinted(menu_cmds, "house.bldg.json", draw::Color{255, 255, 255, 0x40}).empty());
    // The menu frame left all three previews queued.
    ASSERT_EQ(state_.previews.size(), 3u);

    const auto cmds = frame({}, play(kStart));
    const auto first = tinted(cmds, "house.bldg.json", draw::Color{255, 255, 255, 0x40});
    const auto last = tinted(cmds, "house.bldg.json", draw::Color{255, 255, 255, 0xC0});
    const auto edges = images(cmds, "interactivity/edge.bldg.json");
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(last.size(), 1u);
    // The 2 × 2 outline in yellow, and the house it would replace in red.
    std::size_t yellow = 0, red = 0;
    // Each edge image falls between the first and the last ghost, which shows the previews are
    // drawn in queue order.
    for (const auto& [i, d] : edges) {
        EXPECT_GT(i, first[0]);
        EXPECT_LT(i, last[0]);
        yellow += d.tint == draw::Color{255, 255, 0, 255};
        red += d.tint == kRed;
    }
    EXPECT_EQ(yellow, 8u);
    EXPECT_EQ(red, 4u);
    EXPECT_TRUE(state_.previews.empty());
    // The queue emptied on the first play frame, so the next frame draws no edges.
    EXPECT_TRUE(images(frame({}, play(kStart + 100ms)), "interactivity/edge.bldg.json").empty());
}

TEST_F(WorldDrawTest, MenuWorldMovesTrafficWithTheTimeScale) {
    // Paused: the vehicles stand still in the menu world as in play.
    menu(kStart + 1s);
    // Traffic is paused at the start, so one second later its phase is still 0.
    EXPECT_EQ(state_.frame.traffic.phase(), 0.0);
    city_.front().set_time_scale(3, false);
    menu(kStart + 1250ms); // scale 3: one cycle per second
    // From +1 s to +1.25 s at one cycle per second gives 0.25.
    EXPECT_DOUBLE_EQ(state_.frame.traffic.phase(), 0.25);
    // The pulse belongs to play frames only.
    EXPECT_EQ(state_.frame.pulse.phase(), 0.0);
    // Another 250 ms takes the traffic to 0.5. The pulse, at 0.25 per 500 ms from kStart, reaches
    // 1.5 s × 0.5 = 0.75.
    frame({}, play(kStart + 1500ms));
    EXPECT_DOUBLE_EQ(state_.frame.traffic.phase(), 0.5);
    EXPECT_DOUBLE_EQ(state_.frame.pulse.phase(), 0.75);
}

// The rectangles of a stream's image commands and clips, in order.
std::vector<draw::PixelRect> rects(const std::vector<Command>& cmds) {
    std::vector<draw::PixelRect> out;
    for (const Command& c : cmds) {
        if (const auto* d = std::get_if<draw::DrawImage>(&c)) out.push_back(d->rect);
        // A clip without a rectangle adds nothing to the list.
        if (const auto* k = std::get_if<draw::SetClip>(&c); k && k->rect) out.push_back(*k->rect);
    }
    return out;
}

// A negative width or height must give the same image and clip rectangles as zero, in both play
// and menu frames.
TEST_F(WorldDrawTest, NegativeViewportCountsAsZero) {
    FrameMarks marks;
    marks.cursor = std::pair{0, 0};
    const struct {
        std::int32_t w, h, as_w, as_h;
    } cases[] = {{INT32_MIN, 360, 0, 360}, {640, -1, 640, 0}, {-5, INT32_MIN, 0, 0}};
    for (const auto& c : cases) {
        PlayFrame f = play(kStart);
        f.width = c.w;
        f.height = c.h;
        const auto negative = rects(frame(marks, f));
        f.width = c.as_w;
        f.height = c.as_h;
        EXPECT_EQ(negative, rects(frame(marks, f))) << c.w << " x " << c.h;
        EXPECT_EQ(rects(menu_of_size(c.w, c.h)), rects(menu_of_size(c.as_w, c.as_h))) << c.w << " x " << c.h;
    }
}

TEST_F(WorldDrawTest, PausedTrafficStandsWhileThePulseMoves) {
    frame({}, play(kStart + 500ms));
    // While paused, traffic stays at 0, but the pulse still moves to 0.25 after 500 ms.
    EXPECT_EQ(state_.frame.traffic.phase(), 0.0);
    EXPECT_DOUBLE_EQ(state_.frame.pulse.phase(), 0.25);
    city_.front().set_time_scale(1, false);
    frame({}, play(kStart + 2s)); // 1.5 s at scale 1: half a cycle
    EXPECT_DOUBLE_EQ(state_.frame.traffic.phase(), 0.5);
    // At 2 s the pulse has done exactly one full cycle (2 × 0.5), which wraps back to 0.0.
    EXPECT_DOUBLE_EQ(state_.frame.pulse.phase(), 0.0);
}

TEST_F(WorldDrawTest, GhostKindOneAsksForTheHardElbow) {
    // An elbow of water pipe joining (0, -1) and (+1, 0): the plain elbow piece for kind 0, the
    // hard-elbow piece for kind 1.
    const auto& pipe =
        std::get<NetworkSprites>(city_.sets().at(city_.proto("utility/water-pipe.x.bldg.json")->id).sprites);
    // Collects the image ids of a piece's above layer, so elbow and hard-elbow images can be told
    // apart.
    auto piece_images = [](const BuildingSprites& b) {
        std::set<std::uint64_t> out;
        for (const auto& i : b.above->images)
            out.insert(i.image);
        return out;
    };
    const auto elbow = piece_images(pipe.elbow);
    const auto hard = piece_images(pipe.hard_elbow);
    const struct {
        std::uint8_t kind;
        const std::set<std::uint64_t>& want;
        const std::set<std::uint64_t>& not_want;
    } cases[] = {{kPreviewSprite, elbow, hard}, {1, hard, elbow}};
    for (const auto& c : cases) {
        const AllProtos& all = *city_.front().protos();
        state_.previews.push_back(ghost_preview(all, city_.proto("utility/water-pipe.x.bldg.json")->id, 3, 3,
                                                0, 1, 0x90FFFFFF, 0x10 | 8 | 1, c.kind));
        std::size_t wanted = 0, unwanted = 0;
        for (const auto& [i, d] : images(frame({}, play(kStart)), "utility/water-pipe.x.bldg.json")) {
            // Only the ghost's 0x90 tint is counted, so other pipe images in the stream are
            // ignored.
            if (d.tint != draw::Color{255, 255, 255, 0x90}) continue;
            wanted += c.want.contains(d.image);
            unwanted += c.not_want.contains(d.image);
        }
        EXPECT_EQ(wanted, 1u) << int{c.kind};
        EXPECT_EQ(unwanted, 0u) << int{c.kind};
    }
}

// This city is built without the edge sprite. A frame with an empty preview queue still draws, but
// once an outline is queued the frame throws BrokenInvariant.
TEST_F(WorldDrawTest, MissingEdgeSpriteStopsOnlyWhenAnOutlineIsQueued) {
    world_view::testing::FrameCity city({"interactivity/edge.bldg.json"});
    WorldDrawState state(kStart);
    const world_view::FrameWorld w{city.camera,    city.queue,  city.texts,  city.sets(),
                                   city.terrain(), city.seed(), city.front()};
    update_and_draw(w, state, {}, play(kStart));
    state.previews.push_back(
        outline_preview(*city.front().protos(), city.proto("house.bldg.json")->id, 0, 0, 0));
    EXPECT_THROW(update_and_draw(w, state, {}, play(kStart)), BrokenInvariant);
}

// This city has no subway rail, subway train or supports sprites. An underground frame still
// completes and emits a DrawTarget.
TEST(WorldDrawMissing, UndergroundWithoutSubwayRailDrawsTheRest) {
    world_view::testing::FrameCity city({"subway/subway-rail.x.bldg.json", "vehicles/subway-train.bldg.json",
                                         "subway/subway-supports.x.bldg.json"});
    city.camera.set_zoom_level(4);
    city.place("metro.bldg.json", 1, 1);
    city.front().place_conduit(UtilId::Water, 2, 2, false);
    WorldDrawState state(kStart);
    const world_view::FrameWorld w{city.camera,    city.queue,  city.texts,  city.sets(),
                                   city.terrain(), city.seed(), city.front()};
    PlayFrame f;
    f.width = 640;
    f.height = 360;
    // The frame is underground: the surface view is off and water is the conduit kind, over a
    // placed metro and water conduit.
    f.surface_view = false;
    f.conduit_kind = UtilId::Water;
    f.now = kStart;
    update_and_draw(w, state, {}, f);
    const auto cmds = world_view::testing::drain(city.queue);
    bool target_drawn = false;
    for (const Command& c : cmds)
        target_drawn |= std::holds_alternative<draw::DrawTarget>(c);
    EXPECT_TRUE(target_drawn);
}

// A null pointer gives no kind, and 0, 1 and 2 map to water, sewer and power. Any other value
// throws BrokenInvariant.
TEST(ConduitKind, FromTheFlatPointer) {
    EXPECT_EQ(conduit_kind_from(nullptr), std::nullopt);
    const struct {
        std::int32_t kind;
        UtilId util;
    } cases[] = {{0, UtilId::Water}, {1, UtilId::Sewer}, {2, UtilId::Power}};
    for (const auto& c : cases)
        EXPECT_EQ(conduit_kind_from(&c.kind), c.util);
    for (std::int32_t bad : {-1, 3, INT32_MAX}) {
        EXPECT_THROW(conduit_kind_from(&bad), BrokenInvariant) << bad;
    }
}

} // namespace
} // namespace quarvane::game_control
