// Zone growth grows only what can connect. A newcomer whose only way to its counterparts leaves a road
// tile whose load has reached its limit would get paths that carry nothing: it is not grown, and
// nothing in the city changes. Below the limit the same place grows, and the newcomer connects.

#include "tests/sim/market_city.h"
#include "tests/transit/transit_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

namespace quarvane::sim::testing {
namespace {

using M = TransitMode;

// A road tile's limit, as a definition gives it: the tile's load may reach twice that, and a car path
// loads it by ten times what it carries.
constexpr std::uint32_t kRoadLimit = 40;
// What a car path carries across a tile when its load reaches the limit.
constexpr std::int32_t kFullTraffic = 2 * static_cast<std::int32_t>(kRoadLimit) / 10;

// The zoned place at the west end of the road.
constexpr TilePos kPlace{0, 0};
// The road runs from a driveway beside the place to one beside the counterpart, too far to walk.
constexpr std::int32_t kFarEnd = 48;
constexpr TilePos kCounterpart{kFarEnd + 1, 0};

// The prototypes of `specs` and the two road tiles: a driveway, where walkers take a car (walking
// everywhere, cars left and right, the change between them), and a carriageway for cars alone.
std::vector<ProtoSpec> with_road(std::vector<ProtoSpec> specs) {
    const auto driveway = test::lot_proto({1, 1},
                                          {test::layer({M::GroundWalk}, test::kAllOpen),
                                           test::layer({M::GroundCar}, test::kLeftRight, kRoadLimit)},
                                          {test::transfer(M::GroundWalk, M::GroundCar, {"X"})});
    const auto carriageway =
        test::lot_proto({1, 1}, {test::layer({M::GroundCar}, test::kLeftRight, kRoadLimit)});
    specs.push_back({"driveway", std::nullopt, 0, {}, driveway});
    specs.push_back({"carriageway", std::nullopt, 0, {}, carriageway});
    return specs;
}

// Lays the road, and `traffic` of other buildings crossing the driveway beside the place.
void lay_road(MarketCity& city, std::int32_t traffic) {
    city.place("driveway", {1, 0});
    for (std::int32_t x = 2; x < kFarEnd; ++x)
        city.place("carriageway", {x, 0});
    city.place("driveway", {kFarEnd, 0});
    ControlStateAccess::store_path(*city.state, test::path_of({{1, 0, M::GroundCar}, {1, 1, M::GroundCar}}),
                                   traffic);
}

const ProtoSpec kHouse{"house", ZoneType::Residential, 10, {3, 5, 0, 0}};
const ProtoSpec kOffice{"office", std::nullopt, 1, {0, 0, 0, 10}};

TEST(GrowthConnections, APlaceReachedOnlyPastAFullRoadTileGrowsNothing) {
    struct Case {
        const char* what;
        ProtoSpec newcomer; // grows at kPlace
        ProtoSpec counterpart;
        std::int32_t traffic;
        bool grows;
    };
    const ProtoSpec shop{"shop", ZoneType::Commercial, 10, {0, 0, 3, 10}};
    const ProtoSpec flat{"flat", std::nullopt, 1, {3, 5, 0, 0}};
    const Case cases[] = {
        {"a consumer past a full tile", kHouse, kOffice, kFullTraffic, false},
        {"a consumer below the limit", kHouse, kOffice, kFullTraffic - 1, true},
        {"a supplier past a full tile", shop, flat, kFullTraffic, false},
        {"a supplier below the limit", shop, flat, kFullTraffic - 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ZoneType zone = *c.newcomer.zone;
        // A shed stands in the way: the newcomer would replace it.
        MarketCity city(with_road({c.newcomer, c.counterpart, {"shed", zone, 1, {}}}));
        city.take(SimControlMsg::ZoneChange{kPlace, zone});
        city.place("shed", kPlace);
        lay_road(city, c.traffic);
        city.place(c.counterpart.name, kCounterpart);
        city.drain();
        const std::size_t paths = ControlStateAccess::transit(*city.state).paths_storage().stored_count();

        ControlStateAccess::do_recheck(*city.state, RecheckKey{kPlace, {1, 1}}, city.profiler);

        std::vector<std::string> lines;
        for (const SimOutputMsg& m : city.outputs())
            lines.push_back(output_line(m));
        const auto sent = [&](const std::string& line) {
            return std::find(lines.begin(), lines.end(), line) != lines.end();
        };
        const PlacedBldg* at_place = city.at(kPlace);
        ASSERT_NE(at_place, nullptr);
        EXPECT_FALSE(sent("AbandonState (0, 0) on")) << ::testing::PrintToString(lines);
        if (!c.grows) {
            EXPECT_TRUE(lines.empty()) << ::testing::PrintToString(lines);
            EXPECT_EQ(at_place->proto->name, "shed");
            EXPECT_EQ(ControlStateAccess::transit(*city.state).paths_storage().stored_count(), paths);
            continue;
        }
        EXPECT_TRUE(sent("PlaceBuilding " + c.newcomer.name + " (0, 0)")) << ::testing::PrintToString(lines);
        EXPECT_EQ(at_place->proto->name, c.newcomer.name);
        EXPECT_FALSE(at_place->abandoning());
        EXPECT_TRUE(at_place->markets_met());
        const BldgMarketState& s = city.at(kCounterpart)->market_states[0];
        EXPECT_EQ(s.demand_connections.size() + s.supply_connections.size(), 1u);
    }
}

// Runs the loop at its time scale for `ticks` game ticks, handing every output to `seen`. Growth work
// takes no time on this clock; a wait skips to the next timer, so an hour takes only the work it needs.
void run_ticks(MarketCity& city, std::uint64_t ticks, const std::function<void(const SimOutputMsg&)>& seen) {
    ControlState& s = *city.state;
    const std::uint64_t end = s.clock().tick_count() + ticks;
    while (s.clock().tick_count() < end) {
        const bool worked = s.step(city.time.now(), city.profiler);
        for (const SimOutputMsg& m : city.outputs())
            seen(m);
        while (city.wiring.owner.info.try_recv()) {
        }
        if (worked) continue;
        const Duration wait = std::min(s.time_to_next_timer(), s.clock().ticks_to_duration(end));
        city.time.advance(std::max<Duration>(scaled_to_real(wait, s.clock().time_scale()), 1ms));
    }
}

// Whether, of the buildings placed at one anchor in order, one came after a demolition there.
bool grown_again(const std::vector<std::string>& names) {
    bool demolished = false;
    for (const std::string& name : names) {
        if (name == "nothing.bldg.json")
            demolished = true;
        else if (demolished)
            return true;
    }
    return false;
}

// A town grown and left alone for a game hour comes to rest: the homes beside the office grow and stay,
// the places whose only way to it leaves the full driveway grow nothing, and no place has a building
// grown, demolished and grown again.
TEST(GrowthConnections, AGrownTownLeftAloneForAGameHourComesToRest) {
    MarketCity city(with_road({kHouse, kOffice}));
    lay_road(city, kFullTraffic);
    city.place("office", kCounterpart);
    const TilePos past_the_full_tile[] = {kPlace, {0, 1}};
    const TilePos beside_the_office[] = {{kFarEnd + 2, 0}, {kFarEnd + 1, 1}};
    for (const TilePos t : past_the_full_tile)
        city.take(SimControlMsg::ZoneChange{t, ZoneType::Residential});
    for (const TilePos t : beside_the_office)
        city.take(SimControlMsg::ZoneChange{t, ZoneType::Residential});
    city.take(SimControlMsg::SetTimeScale{10});
    city.drain();

    // What was placed at each anchor, in order ("nothing.bldg.json" for a demolition).
    std::map<std::pair<int, int>, std::vector<std::string>> placed;
    const auto note = [&](const SimOutputMsg& m) {
        if (const auto* p = std::get_if<SimOutputMsg::PlaceBuilding>(&m.value))
            placed[{p->anchor.x, p->anchor.y}].push_back(p->proto->name);
    };
    constexpr std::uint64_t kGameMinute = 300;
    run_ticks(city, 5 * kGameMinute, note);
    for (const TilePos t : beside_the_office) {
        ASSERT_NE(city.at(t), nullptr) << tile_debug(t);
        EXPECT_EQ(city.at(t)->proto->name, "house");
    }
    const std::uint64_t rechecks = city.state->counters().rechecks;
    run_ticks(city, 60 * kGameMinute, note);

    for (const auto& [at, names] : placed) {
        EXPECT_FALSE(grown_again(names))
            << "(" << at.first << ", " << at.second << "): " << ::testing::PrintToString(names);
    }
    for (const TilePos t : past_the_full_tile)
        EXPECT_EQ(city.at(t), nullptr) << tile_debug(t);
    for (const TilePos t : beside_the_office) {
        ASSERT_NE(city.at(t), nullptr) << tile_debug(t);
        EXPECT_FALSE(city.at(t)->abandoning()) << tile_debug(t);
    }
    // Left alone, a town at rest has nothing to recheck.
    EXPECT_EQ(city.state->counters().rechecks, rechecks);
}

} // namespace
} // namespace quarvane::sim::testing
