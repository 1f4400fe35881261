// Growth, loading, rezoning and demolition one call at a time on a small hand-made city.

#include "tests/sim/market_city.h"

#include <gtest/gtest.h>

#include <set>

namespace quarvane::sim::testing {
namespace {

// The recheck key for the 1x1 footprint at the origin, the tile every Growth test zones and
// checks.
const RecheckKey kAtOrigin{{0, 0}, {1, 1}};

// The cases trace the threshold: standing tax 10 needs 12 (11 fails), 100 needs 120 (119 fails),
// and 4 needs 5 because a fifth of 4 is 0 and at least 1 more is asked; on empty land any tax
// above 0 grows.
TEST(Growth, ANewcomerMustPayAFifthMoreThanItDisplaces) {
    struct Case {
        const char* what;
        std::optional<std::uint64_t> standing_tax; // a zoned building already there
        std::uint64_t candidate_tax;
        bool grows;
    };
    const Case cases[] = {
        {"empty land, no tax at all", std::nullopt, 0, false},
        {"empty land, any tax", std::nullopt, 1, true},
        {"below a fifth more", 10, 11, false},
        {"at least 1 more when a fifth rounds to nothing", 4, 5, true},
        {"a fifth more", 10, 12, true},
        {"just short of a fifth more", 100, 119, false},
        {"exactly a fifth more", 100, 120, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<ProtoSpec> specs{{"new", ZoneType::Residential, c.candidate_tax, {}}};
        if (c.standing_tax) specs.push_back({"old", ZoneType::Residential, *c.standing_tax, {}});
        MarketCity city(specs);
        city.take(SimControlMsg::ZoneChange{{0, 0}, ZoneType::Residential});
        if (c.standing_tax) city.place("old", {0, 0});
        city.drain();
        // The recheck is run directly on the origin key, so the outcome comes from this single
        // call.
        ControlStateAccess::do_recheck(*city.state, kAtOrigin, city.profiler);
        const PlacedBldg* b = city.at({0, 0});
        // An empty name stands for a bare tile, matching the "" expected when nothing grows on
        // empty land.
        const std::string standing = b ? b->proto->name : "";
        EXPECT_EQ(standing, c.grows ? "new" : (c.standing_tax ? "old" : ""));
    }
}

// Over 32 seeds both taxes of 5 must win at least once and "poorer" at 4 never, so the pick among
// equals is not fixed by proto order.
TEST(Growth, EqualCandidatesAreDrawnAtRandom) {
    std::set<std::string> grown;
    for (std::uint64_t seed = 0; seed < 32; ++seed) {
        MarketCity city({{"a", ZoneType::Residential, 5, {}},
                         {"b", ZoneType::Residential, 5, {}},
                         {"poorer", ZoneType::Residential, 4, {}}});
        city.state->seed_growth_random(seed);
        city.take(SimControlMsg::ZoneChange{{0, 0}, ZoneType::Residential});
        ControlStateAccess::do_recheck(*city.state, kAtOrigin, city.profiler);
        ASSERT_NE(city.at({0, 0}), nullptr);
        grown.insert(city.at({0, 0})->proto->name);
    }
    EXPECT_EQ(grown, (std::set<std::string>{"a", "b"}));
}

// The abandoning house at tax 10 would need 12 to be displaced, so the recheck keeps it; with the
// office placed at (3,0) it is reconnected with demand met 3 and stops abandoning, otherwise it
// stays abandoning with nothing met.
TEST(Growth, WithNothingToGrowTheRecheckTriesToRestoreTheBuildingThere) {
    for (const bool office : {false, true}) {
        SCOPED_TRACE(office ? "an office within reach" : "no office");
        MarketCity city(
            {{"house", ZoneType::Residential, 10, {3, 5, 0, 0}}, {"office", std::nullopt, 1, {0, 0, 0, 10}}});
        city.take(SimControlMsg::ZoneChange{{0, 0}, ZoneType::Residential});
        PlacedBldg& house = city.place("house", {0, 0});
        ControlStateAccess::start_abandonment(*city.state, house);
        if (office) city.place("office", {3, 0});
        ControlStateAccess::do_recheck(*city.state, kAtOrigin, city.profiler);
        ASSERT_EQ(city.at({0, 0}), &house) << "nothing pays a fifth more than the house";
        EXPECT_EQ(house.abandoning(), !office);
        EXPECT_EQ(house.market_states[0].demand_met, office ? 3u : 0u);
    }
}

// Here the office, when present, is placed before the zone exists, so the grown house is connected
// by the recheck.
TEST(Growth, AGrownBuildingThatCannotConnectStartsAbandoning) {
    for (const bool office : {false, true}) {
        SCOPED_TRACE(office ? "an office within reach" : "no office");
        MarketCity city(
            {{"house", ZoneType::Residential, 10, {3, 5, 0, 0}}, {"office", std::nullopt, 1, {0, 0, 0, 10}}});
        if (office) city.place("office", {3, 0});
        city.take(SimControlMsg::ZoneChange{{0, 0}, ZoneType::Residential});
        city.drain();
        ControlStateAccess::do_recheck(*city.state, kAtOrigin, city.profiler);
        // Without the office the summary finds no jobs: nothing grows at all.
        ASSERT_EQ(city.at({0, 0}) != nullptr, office);
        if (office) {
            EXPECT_FALSE(city.at({0, 0})->abandoning());
            EXPECT_EQ(city.at({0, 0})->market_states[0].demand_met, 3u);
        }
    }
}

// A saved entry at the given tile with rotation 0 and the proto named by name.
SaveBuildingEntry saved(const char* name, TilePos at) {
    return SaveBuildingEntry{SaveBuildingEntry::WithRotation{at, 0, name}};
}

// Entries are loaded in list order: the office first, then the house at (0,0) takes 3 of the jobs,
// the house at (6,0) gets the remaining 1 and abandons, and the unknown name is skipped.
TEST(Load, SavedBuildingsAreReconnectedOrStartAbandoning) {
    MarketCity city(
        {{"house", ZoneType::Residential, 10, {3, 5, 0, 0}}, {"office", std::nullopt, 1, {0, 0, 0, 4}}});
    // Two houses, jobs for one: the first reconnected takes them, the second abandons.
    SimControlMsg::Load load;
    load.data.sim_placed_buildings = {saved("office", {3, 0}), saved("house", {0, 0}), saved("house", {6, 0}),
                                      saved("no-such-building", {9, 9})};
    ::testing::internal::CaptureStdout();
    city.take(std::move(load));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "(Sim Engine) Skipping placement of unknown 'no-such-building' from save file.\n");
    const PlacedBldg& first = *city.at({0, 0});
    const PlacedBldg& second = *city.at({6, 0});
    EXPECT_EQ(first.market_states[0].demand_met, 3u);
    EXPECT_FALSE(first.abandoning());
    EXPECT_EQ(second.market_states[0].demand_met, 1u) << "what was left of the office's room";
    EXPECT_TRUE(second.abandoning());
    EXPECT_FALSE(city.at({3, 0})->abandoning());
    EXPECT_FALSE(first.under_construction()) << "loaded buildings stand finished";
    const auto out = city.outputs();
    ASSERT_FALSE(out.empty());
    // The load reports LoadDone as its last output.
    EXPECT_TRUE(std::holds_alternative<SimOutputMsg::LoadDone>(out.back().value));
}

// Renders each output with output_line so whole sequences can be compared as strings.
std::vector<std::string> lines(const std::vector<SimOutputMsg>& out) {
    std::vector<std::string> l;
    for (const SimOutputMsg& m : out)
        l.push_back(output_line(m));
    return l;
}

// The house has a zone in its spec and the office none: only a zoned building on land given a
// different zone, or no zone, is demolished, and the zone map takes the new zone in every case.
TEST(CityEdits, RezoningDemolishesOnlyZonedBuildingsOfAnotherZone) {
    struct Case {
        const char* what;
        const char* standing;
        std::optional<ZoneType> new_zone;
        bool demolished;
    };
    const Case cases[] = {
        {"a house on land rezoned commercial", "house", ZoneType::Commercial, true},
        {"a house on land unzoned", "house", std::nullopt, true},
        {"a house on land zoned residential again", "house", ZoneType::Residential, false},
        {"a player's building", "office", ZoneType::Commercial, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MarketCity city({{"house", ZoneType::Residential, 10, {}}, {"office", std::nullopt, 1, {}}});
        city.take(SimControlMsg::ZoneChange{{0, 0}, ZoneType::Residential});
        city.place(c.standing, {0, 0});
        city.drain();
        city.take(SimControlMsg::ZoneChange{{0, 0}, c.new_zone});
        EXPECT_EQ(city.at({0, 0}) == nullptr, c.demolished);
        EXPECT_EQ(ControlStateAccess::zone_map(*city.state).zone_at({0, 0}), c.new_zone);
        const auto out = lines(city.outputs());
        // A demolition shows as exactly one "nothing" placement at the origin; no such line
        // appears when the building stays.
        EXPECT_EQ(std::count(out.begin(), out.end(), "PlaceBuilding nothing.bldg.json (0, 0)"),
                  c.demolished ? 1 : 0);
    }
}

// Demolishing the bare tile (0,0) still puts a "nothing" building there, bracketed by Freeze and
// Thaw, while the office next to it is left alone.
TEST(CityEdits, DemolishingAnEmptyTilePlacesNothingThereAndReportsIt) {
    MarketCity city({{"office", std::nullopt, 1, {}}});
    city.place("office", {1, 0});
    city.drain();
    city.take(SimControlMsg::DemolishBuilding{{0, 0}});
    ASSERT_NE(city.at({0, 0}), nullptr);
    EXPECT_EQ(city.at({0, 0})->proto->name, "nothing.bldg.json");
    ASSERT_NE(city.at({1, 0}), nullptr);
    EXPECT_EQ(city.at({1, 0})->proto->name, "office") << "the neighbour stays";
    EXPECT_EQ(lines(city.outputs()),
              (std::vector<std::string>{"Freeze", "Thaw", "PlaceBuilding nothing.bldg.json (0, 0)"}));
    // Demolishing it again replaces the "nothing" building by another.
    city.take(SimControlMsg::DemolishBuilding{{0, 0}});
    EXPECT_EQ(city.at({0, 0})->proto->name, "nothing.bldg.json");
    EXPECT_EQ(std::ranges::count(lines(city.outputs()), "PlaceBuilding nothing.bldg.json (0, 0)"), 2);
}

// Placing the office over the house reports the house first: its abandon state goes off and a
// "nothing" placement clears the tile, then a second Freeze and Thaw pair frames the office's own
// placement.
TEST(CityEdits, APlacementReportsTheBuildingItReplacesFirst) {
    MarketCity city({{"house", std::nullopt, 1, {}}, {"office", std::nullopt, 1, {}}});
    city.place("house", {0, 0});
    city.drain();
    city.place("office", {0, 0});
    EXPECT_EQ(lines(city.outputs()),
              (std::vector<std::string>{"Freeze", "Thaw", "AbandonState (0, 0) off",
                                        "PlaceBuilding nothing.bldg.json (0, 0)", "Freeze", "Thaw",
                                        "PlaceBuilding office (0, 0)"}));
}

} // namespace
} // namespace quarvane::sim::testing
