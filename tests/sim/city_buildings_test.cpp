// The city's buildings part alone: whatever is entered and taken out, the map and the dense index
// hold the same building at every tile, and the room marks follow the buildings.

#include "core/sim/city_buildings.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <set>

namespace quarvane::sim {
namespace {

// Builds an n by n test proto: economic width n, a single market whose demanding cap is the given
// value, and a transit lot of footprint n x n whose n*n tiles all repeat the empty lot's first
// tile.
BldgProtoRef proto_of_side(int n, std::uint64_t demanding_cap = 0) {
    auto p = std::make_shared<BldgProto>();
    p->name = "side " + std::to_string(n);
    auto econ = std::make_shared<AllMarketsReqs>();
    econ->width = static_cast<std::uint64_t>(n);
    econ->by_market.by_market.resize(1);
    econ->by_market.by_market[0].demanding_cap = demanding_cap;
    p->econ_proto = econ;
    auto lot = TransitLotProto::empty();
    lot.footprint = {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n)};
    lot.tiles.assign(static_cast<std::size_t>(n * n), lot.tiles.front());
    p->transit_proto = std::make_shared<const TransitLotProto>(lot);
    return p;
}

// A single market named "jobs", so every proto's by_market list of one entry lines up with index
// 0.
MarketNames one_market() {
    AllMarketsConfig config;
    config.markets["jobs"] = MarketConfig{1, {}, false};
    return MarketNames(config);
}

// Every tile either part ever held: the map and the dense index agree on each.
void expect_in_step(const CityBuildings& city, const std::set<TilePos>& tiles, const char* after) {
    // Each tile any step ever covered must give the same building in the dense index as in the
    // map, or nullptr in both; the size check then rules out entries the dense index keeps for
    // tiles the map lacks.
    for (const TilePos t : tiles) {
        auto it = city.map().find(t);
        const PlacedBldg* in_map = it == city.map().end() ? nullptr : it->second.get();
        EXPECT_EQ(city.tiles().at(t), in_map) << after << " at " << t.x << "," << t.y;
    }
    EXPECT_EQ(city.tiles().size(), city.map().size()) << after;
}

TEST(CityBuildings, MapAndDenseIndexChangeTogether) {
    const MarketNames markets = one_market();
    CityBuildings city(markets);
    // The edge building is anchored here and is 2x2, so its rectangle would run past the int32
    // range; only (kMax, kMax) of it can be stored.
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    const auto big = PlacedBldg::make(proto_of_side(2), {0, 0}, 0, 1, std::nullopt);
    const auto small = PlacedBldg::make(proto_of_side(1), {1, 1}, 0, 1, std::nullopt);
    // Anchor (-70, 64) with side 3 covers x -70..-68 and y 64..66, so (-68, 66) is its far corner.
    const auto far = PlacedBldg::make(proto_of_side(3), {-70, 64}, 1, 1, std::nullopt); // other chunks
    const auto edge = PlacedBldg::make(proto_of_side(2), {kMax, kMax}, 0, 1, std::nullopt);
    std::set<TilePos> seen;
    for (const auto& b : {big, small, far, edge}) {
        // Bounds are computed in int64 and capped at kMax so that anchor + extent does not
        // overflow for the edge building; for it the loops record just (kMax, kMax).
        const auto [w, h] = b->extent();
        for (std::int64_t y = b->anchor.y; y < std::int64_t{b->anchor.y} + h && y <= kMax; ++y)
            for (std::int64_t x = b->anchor.x; x < std::int64_t{b->anchor.x} + w && x <= kMax; ++x)
                seen.insert({static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)});
    }

    // expected names only a few telling tiles per step; expect_in_step covers every tile seen,
    // including ones not listed here.
    struct Step {
        const char* what;
        bool enter;
        PlacedBldgRef building;
        std::map<TilePos, const PlacedBldg*> expected; // some tiles and who stands there
    };
    // The steps depend on each other in order: the small building takes (1,1) from big, so taking
    // big out must clear only the three tiles that still show big, and the second take_out of big
    // finds it gone.
    const Step steps[] = {
        {"a 2x2 building covers four tiles", true, big, {{{0, 0}, big.get()}, {{1, 1}, big.get()}}},
        {"a 1x1 building over one of them replaces it there only",
         true,
         small,
         {{{1, 1}, small.get()}, {{0, 1}, big.get()}}},
        {"far away, in other chunks", true, far, {{{-70, 64}, far.get()}, {{-68, 66}, far.get()}}},
        {"taking the 2x2 out leaves the tile it lost",
         false,
         big,
         {{{0, 0}, nullptr}, {{1, 1}, small.get()}}},
        {"taking out what is not there changes nothing", false, big, {{{1, 1}, small.get()}}},
        {"at the end of the range the rectangle is clipped", true, edge, {{{kMax, kMax}, edge.get()}}},
        {"and taken out the same way", false, edge, {{{kMax, kMax}, nullptr}}},
        {"the last ones", false, small, {{{1, 1}, nullptr}}},
        {"", false, far, {{{-70, 64}, nullptr}}},
    };
    // Every step is checked against both the full agreement of map and index and its own expected
    // tiles.
    for (const Step& s : steps) {
        if (s.enter)
            city.enter(s.building);
        else
            city.take_out(s.building);
        expect_in_step(city, seen, s.what);
        for (const auto& [t, b] : s.expected) {
            auto it = city.map().find(t);
            EXPECT_EQ(it == city.map().end() ? nullptr : it->second.get(), b) << s.what;
        }
    }
    // After every building is taken out, both the map and the dense index are empty.
    EXPECT_TRUE(city.map().empty());
    EXPECT_EQ(city.tiles().size(), 0u);
}

TEST(CityBuildings, RoomMarksAndTheRoomIndexFollowTheBuildings) {
    const MarketNames markets = one_market();
    CityBuildings city(markets);
    city.verify_room_on_use(true);
    // Demanding cap 5 gives with_room something to offer; roomless keeps the cap of 0.
    const auto with_room = PlacedBldg::make(proto_of_side(2, 5), {0, 0}, 0, 1, std::nullopt);
    const auto roomless = PlacedBldg::make(proto_of_side(1), {4, 0}, 0, 1, std::nullopt);
    for (const auto& b : {with_room, roomless}) {
        // Each building is entered and then its anchor is reported through room_changed, which
        // sets its room mark.
        city.enter(b);
        city.room_changed(b->anchor);
    }
    BuildingTiles::Reader reader(city.tiles());
    // (1,1) is not the anchor of the 2x2 building, so the mark is read through a tile away from
    // it.
    EXPECT_EQ(reader.with_room_at({1, 1}), with_room.get());
    EXPECT_EQ(reader.with_room_at({4, 0}), nullptr) << "nothing to offer: marked roomless";
    city.room_index(); // compared with a fresh count
    // Filled to its cap, the building has no room left: its mark and its room follow.
    with_room->market_states[0].demand_met = 5;
    city.room_changed(with_room->anchor);
    EXPECT_EQ(BuildingTiles::Reader(city.tiles()).with_room_at({1, 1}), nullptr);
    city.room_index();
    // After the take_out, room_changed is still called at the old anchor, and room_index() is
    // checked once more with no building there.
    city.take_out(with_room);
    city.room_changed(with_room->anchor);
    city.room_index();
    EXPECT_EQ(city.tiles().at({0, 0}), nullptr);
}

} // namespace
} // namespace quarvane::sim
