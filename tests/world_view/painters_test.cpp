/*
 * Tests the world-view samplers for buildings, vehicles, zones, footprint ghosts, tutorial marks,
 * subway and reachability, and the neighbour helpers they use. PainterTest keeps a FrameCity plus
 * traffic and car-presence maps. world builds a fresh SamplerWorld from them for a given tick and
 * animation phase, so a test can change the city, traffic_ or cars_ and then build again. The
 * helpers flatten a sampler's output into sprites, then into name@rotation strings or colour
 * letters for comparison.
 */
#include <gtest/gtest.h>

#include "core/world_view/neighbours.h"
#include "core/world_view/sampler_subway.h"
#include "core/world_view/sampler_world.h"
#include "core/world_view/zone_painters.h"
#include "frame_fixture.h"

namespace quarvane::world_view {
namespace {

using front_state::InfoUpdate;
using front_state::TileMap;
using front_state::TileSet;
using front_state::VisualTraffic;

// Every item is taken as a sprite; std::get throws on any other kind, which fails the test.
std::vector<SpriteItem> sprites(Sampler&& s, std::int32_t x, std::int32_t y) {
    std::vector<DrawItem> items;
    s.draw(x, y, items);
    std::vector<SpriteItem> out;
    for (DrawItem& i : items)
        out.push_back(std::get<SpriteItem>(std::move(i)));
    return out;
}

std::vector<SpriteItem> sprites(Sampler& s, std::int32_t x, std::int32_t y) {
    // std::move only selects the overload above, which takes the sampler by reference, so s is not
    // consumed.
    return sprites(std::move(s), x, y);
}

// name@rotation for each sprite.
std::vector<std::string> names(const std::vector<SpriteItem>& items) {
    std::vector<std::string> out;
    for (const SpriteItem& s : items)
        out.push_back(s.proto->name + "@" + std::to_string(s.rotation));
    return out;
}

using Names = std::vector<std::string>;

class PainterTest : public ::testing::Test {
protected:
    SamplerWorld world(std::uint64_t now, double phase) {
        // Vehicles are rebuilt on every call and kept in a member rather than a local, so they
        // outlive this call.
        vehicles_ = play_vehicles(city_.sets());
        return SamplerWorld(city_.front(), city_.seed(), city_.terrain(), vehicles_, phase, city_.sets(), now,
                            traffic_, cars_);
    }
    testing::FrameCity city_;
    Vehicles vehicles_;
    TileMap<VisualTraffic> traffic_;
    TileSet cars_;
};

TEST_F(PainterTest, ConstructionFractionAndGray) {
    // The values fit (125 − 100) / 50 = 0.5; 160 would give 1.2 and is capped at 1.
    EXPECT_EQ(construction_fraction(125, 100, 50), 0.5f);
    EXPECT_EQ(construction_fraction(160, 100, 50), 1.0f);
    EXPECT_EQ(construction_fraction(100, 100, 0), 1.0f); // 0 ÷ 0
    city_.place("house.bldg.json", 2, 2, 0, true);       // started at tick 0, construct time 50
    // With the fixture's construction time of 50 ticks, tick 25 shows half the house and tick 60
    // all of it.
    EXPECT_EQ(sprites(world(25, 0), 2, 2).at(0).visible_fraction, 0.5f);
    EXPECT_EQ(sprites(world(60, 0), 2, 2).at(0).visible_fraction, 1.0f);

    auto& h = city_.harness();
    // A house placed by the simulation and marked abandoned before load_done draws gray; the
    // player's house at (2, 2) does not.
    h.sim_places("house.bldg.json", TilePos{5, 5});
    h.output(front_state::SimOutputMsg::AbandonState{TilePos{5, 5}, true});
    h.load_done();
    const auto gray = sprites(world(0, 0), 5, 5);
    EXPECT_TRUE(gray.at(0).gray);
    EXPECT_FALSE(sprites(world(0, 0), 2, 2).at(0).gray);
    // An empty tile shows its decoration.
    EXPECT_EQ(names(sprites(world(0, 0), 9, 9)), Names{"tree.bldg.json@0"});
}

TEST_F(PainterTest, CarsLayerAnywhereInTheFootprint) {
    // The 3 × 2 mall covers x 10 to 12 and y 10 to 11. A car on any of its tiles flags the whole
    // building, and every tile yields the one item anchored at (10, 10).
    city_.place("mall.bldg.json", 10, 10);
    cars_.insert(TilePos{12, 11});
    for (auto [x, y] : {std::pair{10, 10}, {12, 11}, {11, 10}}) {
        const auto items = sprites(world(0, 0), x, y);
        ASSERT_EQ(items.size(), 1u);
        EXPECT_TRUE(items[0].cars);
        EXPECT_EQ(std::pair(items[0].x, items[0].y), std::pair(10, 10));
    }
    // (13, 10) lies just outside the mall, so the flag goes.
    cars_ = {TilePos{13, 10}}; // just beside it
    EXPECT_FALSE(sprites(world(0, 0), 10, 10).at(0).cars);
}

TEST_F(PainterTest, VehiclesOnStraightRoads) {
    // Three roads in a row make (3, 1) a straight piece.
    for (int x = 2; x <= 4; ++x)
        city_.place("roads/road.x.bldg.json", x, 1);
    traffic_[TilePos{3, 1}] = VisualTraffic{80, 30, 0};
    // nb = 2, nt = 0, nc = 2: at phase 0.05, s1 = 2 (the third car model), s2 = 8 (nothing).
    EXPECT_EQ(names(sprites(world(0, 0.05), 3, 1)),
              (Names{"roads/road.x.bldg.json@0", "vehicles/minivan.bldg.json@1"}));
    // r = 8: s1 = 0, a bus toward decreasing x − y; r = 2: s2 = 0, a bus the other way; r = 1: s1 = 3,
    // the fourth car model.
    EXPECT_EQ(names(sprites(world(0, 0.85), 3, 1)),
              (Names{"roads/road.x.bldg.json@0", "vehicles/bus.bldg.json@1"}));
    EXPECT_EQ(names(sprites(world(0, 0.25), 3, 1)),
              (Names{"roads/road.x.bldg.json@0", "vehicles/bus.bldg.json@3"}));
    EXPECT_EQ(names(sprites(world(0, 0.15), 3, 1)),
              (Names{"roads/road.x.bldg.json@0", "vehicles/sportscar.bldg.json@1"}));
    // Total below bus + truck: no car slots.
    traffic_[TilePos{3, 1}] = VisualTraffic{20, 30, 30};
    EXPECT_EQ(names(sprites(world(0, 0.0), 3, 1)),
              (Names{"roads/road.x.bldg.json@0", "vehicles/truck.bldg.json@1"}));
    // A T-junction shows none; nor does a road without traffic.
    city_.place("roads/road.x.bldg.json", 3, 2);
    EXPECT_EQ(names(sprites(world(0, 0.05), 3, 1)), Names{"roads/road.x.bldg.json@0"});
    EXPECT_EQ(names(sprites(world(0, 0.05), 2, 1)), Names{"roads/road.x.bldg.json@0"});
}

TEST_F(PainterTest, MenuVehiclesAreTheCursor) {
    // Every menu vehicle uses the cursor prototype, and there are four car slots.
    const Vehicles v = menu_vehicles(city_.sets());
    EXPECT_EQ(v.bus->name, "cursor.bldg.json");
    EXPECT_EQ(v.truck->name, "cursor.bldg.json");
    ASSERT_EQ(v.cars.size(), 4u);
    EXPECT_EQ(v.cars[2]->name, "cursor.bldg.json");
}

TEST_F(PainterTest, ZonesInTheirColours) {
    city_.front().zone_change(1, 1, ZoneType::Industrial, false);
    city_.front().zone_change(2, 1, ZoneType::Residential, false);
    city_.front().zone_change(3, 1, ZoneType::Commercial, false);
    // 0x5F is the alpha of every tint. Industrial sets the low colour byte, residential green and
    // commercial the high colour byte; unzoned tiles draw nothing.
    SamplerZones zones(city_.proto("midzone.bldg.json"), city_.front().city().zones, 0x5F);
    EXPECT_EQ(sprites(zones, 1, 1).at(0).color, 0x5F0000FFu);
    EXPECT_EQ(sprites(zones, 2, 1).at(0).color, 0x5F00FF00u);
    EXPECT_EQ(sprites(zones, 3, 1).at(0).color, 0x5FFF0000u);
    EXPECT_TRUE(sprites(zones, 4, 1).empty());
    // A zone view of one kind tints that kind's tiles alone.
    SamplerZones commercial(city_.proto("midzone.bldg.json"), city_.front().city().zones, 0x7F,
                            ZoneType::Commercial);
    EXPECT_TRUE(sprites(commercial, 1, 1).empty());
    EXPECT_TRUE(sprites(commercial, 2, 1).empty());
    EXPECT_EQ(sprites(commercial, 3, 1).at(0).color, 0x7FFF0000u);
}

// Edges at a tile as "colour letter + rotation": y for yellow, r for red.
std::vector<std::string> edges(Sampler& s, std::int32_t x, std::int32_t y) {
    std::vector<std::string> out;
    for (const SpriteItem& i : sprites(s, x, y))
        out.push_back((i.color == 0xFF00FFFFu   ? "y"
                       : i.color == 0xFF0000FFu ? "r"
                                                : "?") +
                      std::to_string(i.rotation));
    return out;
}

TEST_F(PainterTest, FootprintEdges) {
    const BldgProtoRef edge = city_.proto("interactivity/edge.bldg.json");
    // A 1 × 1 ghost house at (1, 1) gets all four edges in yellow, at rotations 3, 0, 1 and 2; (2,
    // 1) lies outside it.
    SamplerFootprintEdges one(edge, city_.proto("house.bldg.json"), 1, 1, 0, city_.front());
    EXPECT_EQ(edges(one, 1, 1), (Names{"y3", "y0", "y1", "y2"}));
    EXPECT_TRUE(edges(one, 2, 1).empty());

    city_.place("fire-station.bldg.json", 5, 5);
    // The ghost at (6, 6) overlaps the 2 × 2 station at (5, 5). Each station tile shows its outer
    // station edges in red, and (6, 6) adds the ghost's own yellow edges after them.
    SamplerFootprintEdges over(edge, city_.proto("house.bldg.json"), 6, 6, 0, city_.front());
    EXPECT_EQ(edges(over, 5, 5), (Names{"r3", "r0"}));
    EXPECT_EQ(edges(over, 6, 5), (Names{"r0", "r1"}));
    EXPECT_EQ(edges(over, 5, 6), (Names{"r3", "r2"}));
    EXPECT_EQ(edges(over, 6, 6), (Names{"r1", "r2", "y3", "y0", "y1", "y2"}));

    // "Nothing" is never outlined in red.
    city_.place("nothing.bldg.json", 9, 9);
    SamplerFootprintEdges nothing(edge, city_.proto("house.bldg.json"), 9, 9, 0, city_.front());
    EXPECT_EQ(edges(nothing, 9, 9), (Names{"y3", "y0", "y1", "y2"}));

    // A rotated 2 × 3 ghost covers 3 × 2 tiles.
    SamplerFootprintEdges turned(edge, city_.proto("pump.bldg.json"), 20, 20, 1, city_.front());
    // Rotation 1 turns 2 × 3 into 3 × 2, covering x 20 to 22 and y 20 to 21. (22, 21) is the
    // corner with the largest x and y, and (20, 22) lies outside.
    EXPECT_EQ(edges(turned, 22, 21), (Names{"y1", "y2"}));
    EXPECT_TRUE(edges(turned, 20, 22).empty());
}

TEST_F(PainterTest, TutorialMarks) {
    // (2, 2) is in both sets.
    const TileSet checks{TilePos{1, 1}, TilePos{2, 2}};
    const TileSet crosses{TilePos{2, 2}, TilePos{3, 3}};
    SamplerTutorialMarks marks(city_.proto("cursor.bldg.json"), checks, crosses);
    auto texts = [&](std::int32_t x, std::int32_t y) {
        std::vector<DrawItem> items;
        marks.draw(x, y, items);
        std::vector<std::string> out;
        for (const DrawItem& i : items) {
            if (const auto* s = std::get_if<SpriteItem>(&i))
                out.push_back(fmt::format("{:08X}", s->color));
            else
                out.push_back(std::get<TextItem>(i).text);
        }
        return out;
    };
    // A mark is a coloured cursor sprite followed by its text: green with a check mark, or red
    // with "X".
    EXPECT_EQ(texts(1, 1), (Names{"FF00FF00", "\u2713"}));
    EXPECT_EQ(texts(2, 2), (Names{"FF00FF00", "\u2713"})); // in both: only the check
    EXPECT_EQ(texts(3, 3), (Names{"FF0000FF", "X"}));
    EXPECT_TRUE(texts(4, 4).empty());
}

TEST_F(PainterTest, SubwayTrainsRailsAndSupports) {
    auto& f = city_.front();
    // Rails run along y = 5 from x 0 to 8. The extra rail at (5, 4) turns (5, 5) into a T, and the
    // metro at (12, 5) stands apart from the line.
    for (int x = 0; x <= 8; ++x)
        f.place_subway(x, 5, false);
    f.place_subway(5, 4, false); // (5, 5) is a T now
    city_.place("metro.bldg.json", 12, 5);
    // Tiles with trains present; (1, 5) is left out.
    TileSet cars{TilePos{3, 5}, TilePos{5, 5}, TilePos{12, 5}, TilePos{8, 5}, TilePos{2, 5}};
    auto run = [&](double phase, std::int32_t x, std::int32_t y) {
        // A new sampler is built for each call, since the phase is fixed when it is constructed.
        SamplerSubway s(city_.proto("subway/subway-rail.x.bldg.json"),
                        city_.proto("subway/subway-supports.x.bldg.json"), f.subway_tiles(), f,
                        city_.proto("vehicles/subway-train.bldg.json"), cars, phase);
        return names(sprites(s, x, y));
    };
    const std::string rail = "subway/subway-rail.x.bldg.json@0";
    const std::string sup = "subway/subway-supports.x.bldg.json@0";
    EXPECT_EQ(run(0, 1, 5), Names{rail});         // no vehicles
    EXPECT_EQ(run(0, 5, 5), (Names{rail, sup}));  // a T: no train
    EXPECT_EQ(run(0, 8, 5), (Names{rail, sup}));  // an end
    EXPECT_EQ(run(0, 12, 5), (Names{rail, sup})); // under a building, not a subway neighbour
    EXPECT_EQ(run(0, 9, 9), Names{});
    // (3, 5): x − y = −2 ≡ 18, y − x = 2: only the q direction at phase 0.
    EXPECT_EQ(run(0, 3, 5), (Names{rail, "vehicles/subway-train.bldg.json@3", sup}));
    // 19.99 truncates to 19: p = 19 + 18 ≡ 17, q = 19 − 18 = 1.
    EXPECT_EQ(run(19.99 / 20.0, 3, 5), (Names{rail, "vehicles/subway-train.bldg.json@3", sup}));
    // (2, 5): at u = 5, p = 5 + 17 ≡ 2 and q = 5 − 17 ≡ 8.
    EXPECT_EQ(run(0.25, 2, 5), (Names{rail, "vehicles/subway-train.bldg.json@1", sup}));
}

TEST_F(PainterTest, SubwayTileFiveFiveShowsBothTrains) {
    auto& f = city_.front();
    // A vertical line where (5, 5) is a straight piece with a car on it, so at phase 0 both
    // directions draw a train, at rotations 0 and 2.
    for (int y = 3; y <= 7; ++y)
        f.place_subway(5, y, false);
    TileSet cars{TilePos{5, 5}};
    SamplerSubway s(city_.proto("subway/subway-rail.x.bldg.json"),
                    city_.proto("subway/subway-supports.x.bldg.json"), f.subway_tiles(), f,
                    city_.proto("vehicles/subway-train.bldg.json"), cars, 0.0);
    EXPECT_EQ(names(sprites(s, 5, 5)),
              (Names{"subway/subway-rail.x.bldg.json@0", "vehicles/subway-train.bldg.json@0",
                     "vehicles/subway-train.bldg.json@2", "subway/subway-supports.x.bldg.json@0"}));
}

TEST_F(PainterTest, NeighbourTests) {
    auto& f = city_.front();
    // Flags follow the order x − 1, y − 1, x + 1, y + 1. Houses at (4, 5) and (5, 6) set the first
    // and last flags; the mall at (6, 5) is a different prototype and sets none.
    EXPECT_EQ(same_proto_neighbours(5, 5, f, city_.proto("house.bldg.json")->id), (NeighbourFlags{}));
    city_.place("house.bldg.json", 4, 5);
    city_.place("mall.bldg.json", 6, 5);
    city_.place("house.bldg.json", 5, 6);
    EXPECT_EQ(same_proto_neighbours(5, 5, f, city_.proto("house.bldg.json")->id),
              (NeighbourFlags{true, false, false, true}));
    EXPECT_EQ(tile_set_neighbours(5, 5, TileSet{}), (NeighbourFlags{}));
    // The tile itself being in the set sets no flag.
    EXPECT_EQ(tile_set_neighbours(5, 5, TileSet{TilePos{5, 4}, TilePos{6, 5}, TilePos{5, 5}}),
              (NeighbourFlags{false, true, true, false}));
    // At the end of the coordinate range the neighbours wrap instead of overflowing.
    EXPECT_EQ(tile_set_neighbours(INT32_MAX, 0, TileSet{TilePos{INT32_MIN, 0}}),
              (NeighbourFlags{false, false, true, false}));
}

TEST_F(PainterTest, ReachableShadesAnswerTiles) {
    front_state::ReachableTiles answer;
    // (1, 1) is listed under two modes but yields a single sprite, because the answer is reduced
    // to a tile set.
    answer.tile_modes = {{TilePos{1, 1}, TransitMode::GroundWalk},
                         {TilePos{1, 1}, TransitMode::GroundCar},
                         {TilePos{2, 1}, TransitMode::GroundBus}};
    const TileSet tiles = reachable_tile_set(answer);
    SamplerReachable s(city_.proto("solid-white-square.bldg.json"), tiles);
    ASSERT_EQ(sprites(s, 1, 1).size(), 1u);
    // White at alpha 0x47.
    EXPECT_EQ(sprites(s, 1, 1)[0].color, 0x47FFFFFFu);
    EXPECT_EQ(sprites(s, 2, 1).size(), 1u);
    EXPECT_TRUE(sprites(s, 3, 1).empty());
}

} // namespace
} // namespace quarvane::world_view
