/*
 * Tests the world frame drawing against a small fixture city. The fixture builds roads, buildings,
 * zones, conduits, a subway line and traffic or fire info in a FrameCity. It then runs
 * draw_world_frame into the city's draw queue and drains the queue into a list of commands.
 * Helpers turn a prototype name into its image numbers, so a test can find that prototype's
 * DrawImage commands and check their order and tint. One FrameState lives across the frames of a
 * test, so ghosts, clocks and the overlay carry from one frame to the next. GoldenFrames prints
 * whole streams as text and compares them with stored files.
 */
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "core/base/broken_invariant.h"
#include "core/world_view/frame_samplers.h"
#include "core/world_view/world_frame.h"
#include "frame_fixture.h"

namespace quarvane::world_view {
namespace {

using namespace std::chrono_literals;
using draw::Command;
using front_state::InfoUpdate;
using front_state::TileSet;

// A fixed starting instant; tests add offsets to it, so every elapsed time, and with it every
// pulse phase, is known exactly.
const Instant kStart{std::chrono::hours(5)};

// One line per command; image paths lose the test's temporary directory.
std::string command_text(const Command& c, const std::string& dir) {
    // Prints x, width, y, height in that order; the stored golden files follow this layout, so
    // changing it changes every one of them.
    auto rect = [](const draw::PixelRect& r) {
        return fmt::format("{} {} {} {}", r.x, r.width, r.y, r.height);
    };
    // Eight uppercase hex digits of the packed color, zero-padded, so each color has one fixed
    // spelling in the golden text.
    auto color = [](draw::Color k) { return fmt::format("{:08X}", k.packed()); };
    return std::visit(
        [&]<class C>(const C& v) -> std::string {
            if constexpr (std::is_same_v<C, draw::LoadImage>) {
                std::string p = v.path;
                // Paths under the given root keep only the part below it, so the golden text is
                // the same wherever the scratch directory lies.
                if (p.starts_with(dir)) p = p.substr(dir.size());
                return fmt::format("LoadImage {} {}", v.image, p);
            } else if constexpr (std::is_same_v<C, draw::RenderText>) {
                return fmt::format("RenderText {} {}", v.slot, v.text);
            } else if constexpr (std::is_same_v<C, draw::FreeText>) {
                return fmt::format("FreeText {}", v.slot);
            } else if constexpr (std::is_same_v<C, draw::CreateTarget>) {
                return fmt::format("CreateTarget {}", v.target);
            } else if constexpr (std::is_same_v<C, draw::SetTarget>) {
                // An empty target means drawing goes back to the screen.
                return v.target ? fmt::format("SetTarget {}", *v.target) : "SetTarget screen";
            } else if constexpr (std::is_same_v<C, draw::DrawTarget>) {
                return fmt::format("DrawTarget {} alpha {}", v.target, v.alpha);
            } else if constexpr (std::is_same_v<C, draw::FillScreen>) {
                return fmt::format("FillScreen {}", color(v.color));
            } else if constexpr (std::is_same_v<C, draw::DrawImage>) {
                // Alignments are printed as their enum's integer value, so reordering that enum
                // changes the golden files.
                return fmt::format("DrawImage {} image {} tint {} y {}", rect(v.rect), v.image, color(v.tint),
                                   static_cast<int>(v.y_align));
            } else if constexpr (std::is_same_v<C, draw::DrawText>) {
                return fmt::format("DrawText {} slot {} {} x {}", rect(v.rect), v.slot, color(v.color),
                                   static_cast<int>(v.x_align));
            } else if constexpr (std::is_same_v<C, draw::DrawRectOutline>) {
                return fmt::format("DrawRectOutline {} {}", rect(v.rect), color(v.color));
            } else if constexpr (std::is_same_v<C, draw::FillRect>) {
                return fmt::format("FillRect {} {}", rect(v.rect), color(v.color));
            } else {
                // The remaining alternative is printed as SetClip; an empty rect prints as no
                // clip.
                return v.rect ? fmt::format("SetClip {}", rect(*v.rect)) : "SetClip none";
            }
        },
        c);
}

class WorldFrameTest : public ::testing::Test {
protected:
    // The whole small city on a 640 × 360 screen.
    WorldFrameTest() { city_.camera.set_zoom_level(4); }

    // Built fresh on each call from the city's current parts, so changes made to the city between
    // frames are seen.
    FrameWorld world() {
        return FrameWorld{city_.camera,    city_.queue,  city_.texts,  city_.sets(),
                          city_.terrain(), city_.seed(), city_.front()};
    }
    std::vector<Command> frame(const FrameQueries& q, FrameRequest r) {
        // The frame writes into the city's queue; draining it right away makes each call return
        // only this frame's commands, while state_ keeps its clocks and ghosts.
        draw_world_frame(world(), state_, q, r);
        return testing::drain(city_.queue);
    }
    static FrameRequest request(bool surface, Instant now, std::optional<UtilId> util = std::nullopt,
                                bool zoning = false) {
        // Every request uses the 640 × 360 screen the zoom level was chosen for; surface picks the
        // above-ground view and utility the conduit tool.
        FrameRequest r;
        r.width = 640;
        r.height = 360;
        r.surface = surface;
        r.zoning = zoning;
        r.utility = util;
        r.now = now;
        return r;
    }
    // The image numbers of a prototype's layer (plain and gray).
    std::set<std::uint64_t> images_of(const std::string& name) const {
        return testing::prototype_images(city_.sets(), *city_.proto(name));
    }
    // Index of the first and last image command of a prototype in a stream, or -1.
    std::pair<int, int> span_of(const std::vector<Command>& cmds, const std::string& name) const {
        const auto imgs = images_of(name);
        int first = -1, last = -1;
        // Scans the whole stream, so first and last bound every draw of the prototype even when
        // other draws lie between them; both stay -1 when none is found.
        for (std::size_t i = 0; i < cmds.size(); ++i) {
            if (const auto* d = std::get_if<draw::DrawImage>(&cmds[i]); d && imgs.contains(d->image)) {
                if (first < 0) first = static_cast<int>(i);
                last = static_cast<int>(i);
            }
        }
        return {first, last};
    }
    std::vector<draw::DrawImage> images(const std::vector<Command>& cmds, const std::string& name) const {
        const auto imgs = images_of(name);
        // Keeps stream order, so at(0) is the prototype's first draw and back() its last.
        std::vector<draw::DrawImage> out;
        for (const Command& c : cmds)
            if (const auto* d = std::get_if<draw::DrawImage>(&c); d && imgs.contains(d->image))
                out.push_back(*d);
        return out;
    }

    // Lays out the city most tests use: a road along y = 3, buildings beside it, two zoned tiles,
    // sewer and power lines under x 0 to 4, and a subway along x = 7, then centers the camera on
    // (4, 4).
    void build_city() {
        auto& f = city_.front();
        for (int x = 0; x < 8; ++x)
            city_.place("roads/road.x.bldg.json", x, 3);
        city_.place("house.bldg.json", 1, 1);
        city_.place("fire-station.bldg.json", 4, 0);
        city_.place("pump.bldg.json", 5, 5);
        city_.place("house.bldg.json", 2, 5, 0, true);
        f.zone_change(0, 6, ZoneType::Residential, false);
        f.zone_change(1, 6, ZoneType::Industrial, false);
        for (int x = 0; x < 5; ++x) {
            f.place_conduit(UtilId::Sewer, x, 4, false);
            f.place_conduit(UtilId::Power, x, 7, false);
        }
        for (int y = 0; y < 8; ++y)
            f.place_subway(7, y, false);
        // Traffic and car presence on road tiles, and a fire-safety value at (4, 2), feed the
        // overlays and vehicles the frames draw.
        city_.info(InfoUpdate::Traffic{TilePos{3, 3}, std::uint8_t{80}, 30, 0, false});
        city_.info(InfoUpdate::AnyCarPresence{TilePos{3, 3}, true});
        city_.info(InfoUpdate::AnyCarPresence{TilePos{7, 2}, true});
        city_.info(InfoUpdate::FireSafety{TilePos{4, 2}, 40});
        city_.camera.set_center(4, 4);
    }

    testing::FrameCity city_;
    // Its clocks start at kStart, so a request at kStart + t has advanced them by t.
    FrameState state_{kStart};
};

TEST(PhaseClock, AdvancesByRateAndWraps) {
    PhaseClock c(kStart);
    // 0.5 s at rate 0.5 gives a quarter cycle, where the pulse peaks at 255.
    c.advance(kStart + 500ms, 0.5);
    EXPECT_DOUBLE_EQ(c.phase(), 0.25);
    EXPECT_EQ(pulse_alpha(c.phase()), 255);
    c.advance(kStart + 2500ms, 0.5); // one whole cycle later: the same phase
    EXPECT_DOUBLE_EQ(c.phase(), 0.25);
    c.advance(kStart + 1000ms, 0.5); // an instant from the past counts as no time
    EXPECT_DOUBLE_EQ(c.phase(), 0.25);
    c.advance(kStart + 3500ms, 0.0); // time scale 0: stands still
    EXPECT_DOUBLE_EQ(c.phase(), 0.25);
    EXPECT_EQ(pulse_alpha(0.0), 127);
    EXPECT_EQ(pulse_alpha(0.75), 0);
    EXPECT_EQ(pulse_alpha(std::nan("")), 0);
}

TEST(GhostConnections, MaskBits) {
    // Without bit 16 (0x0F leaves it clear) no connections are returned; with it, bit 8 sets only
    // the first flag and bits 1 and 2 the last two.
    EXPECT_FALSE(ghost_connections(0x0F));
    EXPECT_EQ(ghost_connections(16 + 1 + 2), (Connections{false, false, true, true}));
    EXPECT_EQ(ghost_connections(16 + 8), (Connections{true, false, false, false}));
}

TEST_F(WorldFrameTest, ZonesOverBuildingsOnlyWhileZoning) {
    build_city();
    // The same city drawn twice at one instant, differing only in the zoning flag.
    const auto plain = frame({}, request(true, kStart));
    const auto zoning = frame({}, request(true, kStart, std::nullopt, true));
    const auto zones_plain = span_of(plain, "midzone.bldg.json");
    const auto house_plain = span_of(plain, "house.bldg.json");
    ASSERT_GE(zones_plain.first, 0);
    // Outside zoning the zone layer is drawn wholly before any house, at quarter alpha; while
    // zoning it comes after the houses, at half alpha.
    EXPECT_LT(zones_plain.second, house_plain.first);
    EXPECT_EQ(images(plain, "midzone.bldg.json").at(0).tint.a, 0x3F);
    const auto zones_zoning = span_of(zoning, "midzone.bldg.json");
    EXPECT_GT(zones_zoning.first, span_of(zoning, "house.bldg.json").second);
    EXPECT_EQ(images(zoning, "midzone.bldg.json").at(0).tint.a, 0x7F);
}

TEST_F(WorldFrameTest, SewerToolDimsTheOthersAndPulsesItsBackdrop) {
    build_city();
    // Every conduit kind has tiles: the pump placed its water corner.
    std::vector<std::uint8_t> alphas;
    // All five frames advance the same state_ clock forward in time, so each backdrop alpha is the
    // pulse at that instant.
    for (auto t : {0ms, 500ms, 1000ms, 1500ms, 2500ms}) {
        const auto cmds = frame({}, request(false, kStart + t, UtilId::Sewer));
        const auto backdrop = images(cmds, "utility/backdrop.x.bldg.json");
        ASSERT_FALSE(backdrop.empty());
        alphas.push_back(backdrop[0].tint.a);
        const auto sewer = images(cmds, "utility/sewer-pipe.x.bldg.json");
        const auto power = images(cmds, "utility/power-wire.x.bldg.json");
        const auto water = images(cmds, "utility/water-pipe.x.bldg.json");
        ASSERT_FALSE(sewer.empty() || power.empty() || water.empty());
        // The active tool's own conduit keeps full alpha while the other two kinds are drawn at
        // half.
        EXPECT_EQ(sewer[0].tint, (draw::Color{255, 255, 255, 255}));
        EXPECT_EQ(power[0].tint, (draw::Color{255, 255, 255, 0x7F}));
        EXPECT_EQ(water[0].tint, (draw::Color{255, 255, 255, 0x7F}));
    }
    // Two seconds per cycle: up at 0.5 s, down at 1.5 s, and 2.5 s as 0.5 s.
    EXPECT_EQ(alphas, (std::vector<std::uint8_t>{127, 255, 127, 0, 255}));

    // Without a conduit tool: no backdrop, nothing dimmed.
    const auto none = frame({}, request(false, kStart + 3s));
    EXPECT_TRUE(images(none, "utility/backdrop.x.bldg.json").empty());
    EXPECT_EQ(images(none, "utility/power-wire.x.bldg.json").at(0).tint.a, 255);
}

TEST_F(WorldFrameTest, HardElbowUnderTheProvidingCorner) {
    build_city();
    auto& f = city_.front();
    SamplerConduits water(f.conduits(UtilId::Water), f, city_.proto("utility/water-pipe.x.bldg.json"),
                          UtilId::Water, false, 255);
    SamplerConduits power(f.conduits(UtilId::Power), f, city_.proto("utility/power-wire.x.bldg.json"),
                          UtilId::Power, false, 255);
    // The pump at (5, 5) provides water, so only the water network gets a hard elbow there.
    EXPECT_TRUE(water.hard_elbow_at(5, 5));
    EXPECT_FALSE(water.hard_elbow_at(6, 5));
    EXPECT_FALSE(power.hard_elbow_at(5, 5)); // the pump provides no power
    EXPECT_FALSE(water.hard_elbow_at(0, 0));
    // The corner under each rotation of a [2, 3] footprint at (10, 20).
    EXPECT_EQ(first_corner_tile(10, 20, {2, 3}, 0), (TilePos{10, 20}));
    EXPECT_EQ(first_corner_tile(10, 20, {2, 3}, 1), (TilePos{12, 20}));
    EXPECT_EQ(first_corner_tile(10, 20, {2, 3}, 2), (TilePos{11, 22}));
    EXPECT_EQ(first_corner_tile(10, 20, {2, 3}, 3), (TilePos{10, 21}));
}

TEST_F(WorldFrameTest, CursorGhostsAndTheirEnd) {
    build_city();
    // Both ghosts use the house prototype; only the first carries a sprite.
    state_.ghosts.push_back(GhostItem{city_.proto("house.bldg.json"), 2, 2, 0,
                                      GhostItem::Sprite{0x80FFFFFF, std::nullopt, true, false}});
    state_.ghosts.push_back(GhostItem{city_.proto("house.bldg.json"), 6, 1, 0, std::nullopt});
    FrameQueries q;
    // The center of the 640 × 360 frame.
    q.hovered = std::pair{320, 180};
    const auto cmds = frame(q, request(true, kStart + 500ms));
    // The cursor is drawn with its "above.cars" images, at the pulse's alpha, yellow.
    const auto cursor = images(cmds, "cursor.bldg.json");
    ASSERT_FALSE(cursor.empty());
    EXPECT_EQ(cursor.back().tint, (draw::Color{255, 255, 0, 255}));
    const auto& set = std::get<BuildingSprites>(city_.sets().at(city_.proto("cursor.bldg.json")->id).sprites);
    EXPECT_EQ(cursor.back().image, set.above_cars->images[0].image);
    // The ghost and its four yellow edges.
    EXPECT_EQ(images(cmds, "interactivity/edge.bldg.json").size(), 4u);
    // Drawing a frame empties the ghost list, so the next frame, 100 ms later, draws no edges.
    EXPECT_TRUE(state_.ghosts.empty());
    EXPECT_TRUE(images(frame({}, request(true, kStart + 600ms)), "interactivity/edge.bldg.json").empty());
}

TEST_F(WorldFrameTest, TutorialTextsRenderOncePerPass) {
    TileSet checks;
    for (int x = 0; x < 6; ++x)
        checks.insert(TilePos{x, 1});
    TileSet crosses{TilePos{2, 4}};
    FrameQueries q;
    q.tutorial_checks = &checks;
    q.tutorial_crosses = &crosses;
    city_.camera.set_center(3, 3);
    const auto cmds = frame(q, request(true, kStart));
    int renders = 0, frees = 0, draws = 0;
    for (const Command& c : cmds) {
        renders += std::holds_alternative<draw::RenderText>(c);
        frees += std::holds_alternative<draw::FreeText>(c);
        draws += std::holds_alternative<draw::DrawText>(c);
    }
    EXPECT_EQ(renders, 2); // "✓" and "X", once each
    EXPECT_EQ(frees, 2);
    EXPECT_EQ(draws, 7);
    EXPECT_EQ(city_.texts.slot_count(), 2u);
}

TEST(WorldFrameMissing, SubwayRailAndCarModelsAreLeftOut) {
    // The listed prototypes are left out of this city's set.
    testing::FrameCity city(
        {"subway/subway-rail.x.bldg.json", "vehicles/subway-train.bldg.json", "vehicles/minivan.bldg.json"});
    city.camera.set_zoom_level(4);
    city.place("metro.bldg.json", 1, 1); // something underground, where a rail would be drawn
    FrameState state(kStart);
    const FrameWorld world{city.camera,    city.queue,  city.texts,  city.sets(),
                           city.terrain(), city.seed(), city.front()};
    FrameRequest r;
    r.width = 640;
    r.height = 360;
    r.surface = false;
    r.now = kStart;
    draw_world_frame(world, state, {}, r); // no train lookup without the rail
    EXPECT_FALSE(testing::drain(city.queue).empty());
    const Vehicles v = play_vehicles(city.sets());
    // With the minivan left out, three cars remain, the last being the sports car.
    ASSERT_EQ(v.cars.size(), 3u);
    EXPECT_EQ(v.cars[2]->name, "vehicles/sportscar.bldg.json");
}

TEST(WorldFrameMissing, BusStopsTheProgram) {
    testing::FrameCity city({"vehicles/bus.bldg.json"});
    // Without a bus prototype play_vehicles throws, while menu_vehicles uses the cursor prototype
    // as its bus.
    EXPECT_THROW(play_vehicles(city.sets()), BrokenInvariant);
    EXPECT_EQ(menu_vehicles(city.sets()).bus->name, "cursor.bldg.json");
}

// Golden command streams of the small city; QUARVANE_REGENERATE_GOLDEN=1 rewrites them.
class GoldenFrames : public WorldFrameTest {
protected:
    void compare(const std::string& name, const std::vector<Command>& cmds) {
        // The first prototype's full path; everything up to its last slash is the root cut from
        // image paths. With no slash, rfind gives npos, npos + 1 wraps to 0 and nothing is cut.
        const std::string dir = city_.sets().prototypes()->protos[0]->full_bldg_path;
        const std::string root = dir.substr(0, dir.rfind('/') + 1);
        std::string text;
        for (const Command& c : cmds)
            text += command_text(c, root) + "\n";
        const std::string path = std::string(QUARVANE_FIXTURES_DIR) + "/frames/" + name + ".txt";
        // Only the exact value "1" rewrites the file, and the comparison is then skipped.
        if (const char* r = std::getenv("QUARVANE_REGENERATE_GOLDEN"); r && std::string(r) == "1") {
            std::ofstream(path) << text;
            return;
        }
        std::ifstream in(path);
        // A missing golden file fails the test here instead of comparing against empty text.
        ASSERT_TRUE(in) << "missing " << path << " (run with QUARVANE_REGENERATE_GOLDEN=1)";
        std::stringstream want;
        want << in.rdbuf();
        EXPECT_EQ(text, want.str()) << name;
    }
};

TEST_F(GoldenFrames, SurfaceUndergroundAndMenu) {
    build_city();
    // The fire-safety overlay, a set traffic phase, a road ghost with connections and a hovered
    // point all shape the surface stream.
    state_.overlay = OverlayKind::fire_safety;
    state_.traffic.set_phase(0.05);
    state_.ghosts.push_back(
        GhostItem{city_.proto("roads/road.x.bldg.json"), 3, 6, 0,
                  GhostItem::Sprite{0x80FFFFFF, ghost_connections(16 + 1 + 2), true, false}});
    FrameQueries q;
    q.hovered = std::pair{300, 200};
    compare("surface", frame(q, request(true, kStart + 250ms)));
    // state_ persists, so the overlay is reset before the underground frame; the ghost was already
    // used up by the surface frame.
    state_.overlay = OverlayKind::none;
    compare("underground_water", frame({}, request(false, kStart + 500ms, UtilId::Water)));
    // The menu frame writes into the same queue and is drained directly, without going through
    // frame().
    draw_menu_world_frame(world(), state_, 640, 360);
    compare("main_menu", testing::drain(city_.queue));
}

} // namespace
} // namespace quarvane::world_view
