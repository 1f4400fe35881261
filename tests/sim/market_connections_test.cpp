// Market connections one call at a time: how much a connection carries, which candidate may take the
// building past its minimum, restoring a counterpart, and breaking a connection again.

#include "tests/sim/market_city.h"

#include "core/base/broken_invariant.h"
#include "core/sim/lot_replacement.h"
#include "tests/transit/transit_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace quarvane::sim::testing {
namespace {

// Sorting makes the comparison independent of the order in which connections were made.
std::vector<std::uint32_t> amounts(const std::vector<EconConnection>& list) {
    std::vector<std::uint32_t> out;
    for (const EconConnection& c : list)
        out.push_back(c.amount);
    std::sort(out.begin(), out.end());
    return out;
}

// Returns the message of a BrokenInvariant thrown by f, or the fixed text when f returns; any
// other exception passes through to the test.
std::string invariant_message(auto&& f) {
    try {
        f();
    } catch (const BrokenInvariant& e) {
        return e.message();
    }
    return "no broken invariant";
}

TEST(MarketConnections, AmountsFollowTheRuleOfBothSides) {
    struct Case {
        const char* what;
        Jobs house;
        std::uint64_t already_met;
        std::vector<Jobs> offices;
        std::vector<std::uint32_t> amounts;
        bool met;
    };
    // For a house needing 3 to 5: an office whose minimum is 4 gives 4, within [3, 5]; one whose
    // minimum is 9 is cut to the cap, 5; two offices capped at 2 give 2 and then 1 to reach 3; two
    // capped at 1 give 1 each, reach only 2 and leave the house unmet, yet the connections remain;
    // with 3 already met only one office is taken, for 5 − 3 = 2.
    const Case cases[] = {
        {"one office gives the house its minimum", {3, 5, 0, 0}, 0, {{0, 0, 0, 10}}, {3}, true},
        {"an office short of its own minimum gives more, up to the house's cap",
         {3, 5, 0, 0},
         0,
         {{0, 0, 4, 10}},
         {4},
         true},
        {"an office's minimum beyond the house's cap is cut at the cap",
         {3, 5, 0, 0},
         0,
         {{0, 0, 9, 10}},
         {5},
         true},
        {"small offices add up to the minimum", {3, 5, 0, 0}, 0, {{0, 0, 0, 2}, {0, 0, 0, 2}}, {1, 2}, true},
        {"not enough room anywhere", {3, 5, 0, 0}, 0, {{0, 0, 0, 1}, {0, 0, 0, 1}}, {1, 1}, false},
        {"past its minimum, only the first candidate is taken, toward the cap",
         {3, 5, 0, 0},
         3,
         {{0, 0, 4, 10}, {0, 0, 4, 10}},
         {2},
         true},
        {"at its cap nothing is taken", {3, 5, 0, 0}, 5, {{0, 0, 4, 10}}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<ProtoSpec> specs{{"house", std::nullopt, 1, c.house}};
        for (std::size_t i = 0; i < c.offices.size(); ++i)
            specs.push_back({"office" + std::to_string(i), std::nullopt, 1, c.offices[i]});
        MarketCity city(specs);
        city.place("house", {0, 0});
        for (std::size_t i = 0; i < c.offices.size(); ++i)
            city.place("office" + std::to_string(i), {3 + 2 * static_cast<std::int32_t>(i), 0});
        // Writing demand_met directly makes the house look as if earlier connections already gave
        // it this much.
        city.at({0, 0})->market_states[0].demand_met = c.already_met;
        EXPECT_EQ(city.connect({0, 0}, true), c.met);
        const BldgMarketState& s = city.at({0, 0})->market_states[0];
        EXPECT_EQ(amounts(s.demand_connections), c.amounts);
        std::uint64_t given = 0;
        for (std::size_t i = 0; i < c.offices.size(); ++i) {
            const BldgMarketState& o = city.at({3 + 2 * static_cast<std::int32_t>(i), 0})->market_states[0];
            given += o.supply_given;
            // Each office ends with a single supply connection when it gave anything and none
            // otherwise.
            EXPECT_EQ(o.supply_connections.size(), o.supply_given == 0 ? 0u : 1u);
        }
        std::uint64_t carried = 0;
        for (std::uint32_t a : c.amounts)
            carried += a;
        // Every unit the house receives is counted once in some office's supply_given, and the
        // house's demand_met rises by exactly that total.
        EXPECT_EQ(given, carried);
        EXPECT_EQ(s.demand_met, c.already_met + carried);
    }
}

// Two offices on either side of the house, reached alike (the same capacity, the same distance): each
// has fewer jobs than the house needs, and together enough. Both are candidates, and the house takes
// what it needs from the two.
TEST(MarketConnections, CounterpartsReachedAlikeAreEachCandidates) {
    // The house at x = 3 is three tiles from each office, at x = 0 and x = 6; each office supplies
    // at most 2, so one gives 2 and the other 1 to reach the house's minimum of 3.
    MarketCity city({{"house", std::nullopt, 1, {3, 5, 0, 0}}, {"office", std::nullopt, 1, {0, 0, 0, 2}}});
    city.place("house", {3, 0});
    city.place("office", {0, 0});
    city.place("office", {6, 0});
    EXPECT_TRUE(city.connect({3, 0}, true));
    EXPECT_EQ(amounts(city.at({3, 0})->market_states[0].demand_connections),
              (std::vector<std::uint32_t>{1, 2}));
}

TEST(MarketConnections, AConnectionRestoresACounterpartWhoseRequirementsNowHold) {
    struct Case {
        const char* what;
        Jobs office;
        bool office_under_construction;
        bool office_abandoning_after;
        bool house_met;
    };
    // The house needs 3 to 5. An office whose minimum is 3 gets 3 and is restored; one whose
    // minimum is 6 gets at most the house's cap, 5, and stays abandoning while the house is met;
    // an office under construction is never offered, so the house stays unmet.
    const Case cases[] = {
        {"met by the new connection: restored", {0, 0, 3, 10}, false, false, true},
        {"still short of its minimum: still abandoning", {0, 0, 6, 10}, false, true, true},
        {"under construction: not a candidate", {0, 0, 3, 10}, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MarketCity city({{"house", std::nullopt, 1, {3, 5, 0, 0}}, {"office", std::nullopt, 1, c.office}});
        city.place("house", {0, 0});
        city.take(SimControlMsg::PlaceBuilding{
            city.protos->find("office"), {3, 0}, 0, c.office_under_construction});
        PlacedBldg& office = *city.at({3, 0});
        ControlStateAccess::start_abandonment(*city.state, office);
        // Drained so that the outputs read after connect are only the ones the connection
        // produced.
        city.drain();
        EXPECT_EQ(city.connect({0, 0}, true), c.house_met);
        EXPECT_EQ(office.abandoning(), c.office_abandoning_after);
        const auto out = city.outputs();
        const bool announced = std::any_of(out.begin(), out.end(), [](const SimOutputMsg& m) {
            return output_line(m) == "AbandonState (3, 0) off";
        });
        // The "off" line is sent exactly when the office stops abandoning.
        EXPECT_EQ(announced, !c.office_abandoning_after);
    }
}

TEST(MarketConnections, DisconnectingAbandonsTheEndsThatFallShort) {
    MarketCity city({{"house", std::nullopt, 1, {3, 5, 0, 0}}, {"office", std::nullopt, 1, {0, 0, 0, 10}}});
    city.place("house", {0, 0});
    city.place("office", {3, 0});
    ASSERT_TRUE(city.connect({0, 0}, true));
    const PathId id = city.at({0, 0})->market_states[0].demand_connections.at(0).path_id;
    std::unordered_set<TilePos> abandoned;
    ControlStateAccess::disconnect_path(*city.state, id, abandoned);
    // The house needs at least 3 and loses its only supply, so it is abandoned; the office's
    // minimum supply is 0, so losing the connection leaves it meeting its requirements.
    EXPECT_EQ(abandoned, (std::unordered_set<TilePos>{{0, 0}})) << "the office needs nothing";
    EXPECT_TRUE(city.at({0, 0})->abandoning());
    EXPECT_FALSE(city.at({3, 0})->abandoning());
    for (const TilePos t : {TilePos{0, 0}, TilePos{3, 0}}) {
        const BldgMarketState& s = city.at(t)->market_states[0];
        EXPECT_TRUE(s.demand_connections.empty() && s.supply_connections.empty());
        EXPECT_EQ(s.demand_met + s.supply_given, 0u);
    }
    // The removed path must also be gone from the paths crossing the office's lot.
    EXPECT_TRUE(
        ControlStateAccess::transit(*city.state)
            .paths_by_chunk()
            .paths_thru_lot(ControlStateAccess::transit(*city.state).paths_storage(), city.lot_of({3, 0}))
            .empty());
}

TEST(MarketConnections, DisconnectingStopsWhenAnEndDoesNotHoldTheConnectionOnce) {
    struct Case {
        const char* what;
        int copies_at_the_house; // of the one connection, in the house's demand list
        const char* message;
    };
    const Case cases[] = {
        {"missing at one end", 0, "Didn't remove econ connection at all, wtf?"},
        {"twice at one end", 2, "Removing econ connection more than once, wtf?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MarketCity city(
            {{"house", std::nullopt, 1, {3, 5, 0, 0}}, {"office", std::nullopt, 1, {0, 0, 0, 10}}});
        city.place("house", {0, 0});
        city.place("office", {3, 0});
        ASSERT_TRUE(city.connect({0, 0}, true));
        BldgMarketState& s = city.at({0, 0})->market_states[0];
        const EconConnection conn = s.demand_connections.at(0);
        // Leaves zero or two copies of the same connection in the house's demand list while the
        // office still holds one.
        s.demand_connections.assign(static_cast<std::size_t>(c.copies_at_the_house), conn);
        // demand_met is set to match the copies, so the check fails on the copy count alone.
        s.demand_met = conn.amount * static_cast<std::uint64_t>(c.copies_at_the_house);
        std::unordered_set<TilePos> abandoned;
        EXPECT_EQ(invariant_message(
                      [&] { ControlStateAccess::disconnect_path(*city.state, conn.path_id, abandoned); }),
                  c.message);
    }
}

// A lot standing in for a tile of a path: walking left and right, or cars only.
std::shared_ptr<const TransitLotProto> walk_along() {
    // Walkers only, open on the left and right sides.
    return test::lot_proto({1, 1}, {test::layer({TransitMode::GroundWalk}, test::kLeftRight)});
}
std::shared_ptr<const TransitLotProto> cars_only() {
    // Cars only, open on every side.
    return test::lot_proto({1, 1}, {test::layer({TransitMode::GroundCar}, test::kAllOpen)});
}
std::shared_ptr<const TransitLotProto> walk_to_car() {
    // Both modes, open on every side, with a transfer from walking to cars.
    return test::lot_proto({1, 1},
                           {test::layer({TransitMode::GroundWalk}, test::kAllOpen),
                            test::layer({TransitMode::GroundCar}, test::kAllOpen)},
                           {test::transfer(TransitMode::GroundWalk, TransitMode::GroundCar, {"X"})});
}

// Only steps on the lot's tiles are checked: moving along x through (1, 0) needs the left and
// right sides open, so a quarter turn blocks it and a half turn opens them again. A lot at (0, 0)
// holds only the first step and is checked on its side toward (1, 0). A mode change at (1, 0)
// needs a transfer there, and a one-step path has no move to check.
TEST(LotReplacement, PathsAreTestedOnlyWhereTheyCrossTheLot) {
    using M = TransitMode;
    const Path along_x = test::path_of({{0, 0, M::GroundWalk}, {1, 0, M::GroundWalk}, {2, 0, M::GroundWalk}});
    const Path along_y =
        test::path_of({{1, -1, M::GroundWalk}, {1, 0, M::GroundWalk}, {1, 1, M::GroundWalk}});
    const Path change_here = test::path_of(
        {{0, 0, M::GroundWalk}, {1, 0, M::GroundWalk}, {1, 0, M::GroundCar}, {2, 0, M::GroundCar}});
    const Path change_outside = test::path_of(
        {{0, 0, M::GroundWalk}, {0, 0, M::GroundCar}, {1, 0, M::GroundCar}, {2, 0, M::GroundCar}});
    const Path one_step = test::path_of({{1, 0, M::GroundBus}});
    struct Case {
        // A reference to the paths above, so each case must not outlive them.
        const char* what;
        const Path& path;
        std::shared_ptr<const TransitLotProto> lot;
        TilePos at;
        std::uint8_t rotation;
        bool compatible;
    };
    const Case cases[] = {
        {"walking across a lot open left and right", along_x, walk_along(), {1, 0}, 0, true},
        {"the same lot turned a quarter closes those sides", along_x, walk_along(), {1, 0}, 1, false},
        {"turned a quarter it opens up and down", along_y, walk_along(), {1, 0}, 1, true},
        {"turned half it is open left and right again", along_x, walk_along(), {1, 0}, 2, true},
        {"the mode is not on the lot", along_x, cars_only(), {1, 0}, 0, false},
        {"a lot beside the path is not in the way", along_x, cars_only(), {1, 1}, 0, true},
        {"only the first step on the lot: its side toward the next", along_x, walk_along(), {0, 0}, 0, true},
        {"a mode change on a lot tile that offers it", change_here, walk_to_car(), {1, 0}, 0, true},
        {"a mode change on a lot tile without transfers", change_here, test::road_proto(), {1, 0}, 0, false},
        {"a mode change outside the lot passes", change_outside, test::road_proto(), {1, 0}, 0, true},
        {"a path of one step has no move to test", one_step, cars_only(), {1, 0}, 0, true},
    };
    for (const Case& c : cases) {
        const PlacedLot lot{c.lot, c.at, c.rotation};
        EXPECT_EQ(path_compatible_with_lot(c.path, lot), c.compatible) << c.what;
    }
}

// The house connects to the office along y = 0, and the hypothetical lot is cleared against that
// path: the walking lot along it keeps it, the same lot turned at (2, 0) or a cars-only lot on it
// drops it and abandons the house, and a lot on y = 1 never touches it.
TEST(LotReplacement, ClearingALotDisconnectsOnlyThePathsItNoLongerLetsPass) {
    struct Case {
        const char* what;
        std::shared_ptr<const TransitLotProto> lot;
        TilePos at;
        std::uint8_t rotation;
        bool disconnected;
    };
    const Case cases[] = {
        {"walking lot along the path", walk_along(), {1, 0}, 0, false},
        {"walking lot across the path", walk_along(), {2, 0}, 1, true},
        {"cars only", cars_only(), {1, 0}, 0, true},
        {"beside the path", cars_only(), {1, 1}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MarketCity city(
            {{"house", std::nullopt, 1, {3, 5, 0, 0}}, {"office", std::nullopt, 1, {0, 0, 0, 10}}});
        city.place("house", {0, 0});
        city.place("office", {3, 0});
        ASSERT_TRUE(city.connect({0, 0}, true));
        const PathId id = city.at({0, 0})->market_states[0].demand_connections.at(0).path_id;
        const auto& steps = ControlStateAccess::transit(*city.state).paths_storage().get(id).path.steps;
        // The lot positions in the cases cross the path only if it runs along y = 0, so the test
        // stops if routing chose another route.
        ASSERT_TRUE(std::all_of(steps.begin(), steps.end(), [](const PathStep& s) { return s.y == 0; }))
            << "the scenario needs a straight path along y = 0";
        const PlacedLot lot{c.lot, c.at, c.rotation};
        const auto abandoned = ControlStateAccess::clear_paths_from_lot(*city.state, lot, city.profiler);
        EXPECT_EQ(abandoned.contains({0, 0}), c.disconnected);
        EXPECT_EQ(city.at({0, 0})->market_states[0].demand_connections.empty(), c.disconnected);
    }
}

} // namespace
} // namespace quarvane::sim::testing
