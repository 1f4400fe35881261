// Surveys of small hand-drawn markets on open land: which buildings count, how much they offer, and
// in which order the full survey lists them.

#include "core/econ/room_index.h"
#include "core/econ/survey.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace quarvane {
namespace {

struct Market {
    std::uint64_t demanding_min = 0, demanding_cap = 0, supplying_min = 0, supplying_cap = 0;
};

class SurveyTest : public ::testing::Test {
protected:
    SurveyTest() : world([](const TransitInfoUpdate&) {}) {
        AllMarketsConfig config;
        config.markets["jobs"] = MarketConfig{2, {}, false};
        config.markets["goods"] = MarketConfig{3, {}, true};
        markets = MarketNames(config);
        jobs = *markets.index_of("jobs");
        goods = *markets.index_of("goods");
    }

    // A prototype of side n with requirements in the jobs market (and optionally goods).
    BldgProtoRef proto_with(int n, Market j, Market g = {}) const {
        auto econ = std::make_shared<AllMarketsReqs>();
        econ->by_market.by_market.resize(markets.len());
        econ->by_market.by_market[jobs] = {j.demanding_min, j.demanding_cap, j.supplying_min,
                                           j.supplying_cap};
        econ->by_market.by_market[goods] = {g.demanding_min, g.demanding_cap, g.supplying_min,
                                            g.supplying_cap};
        auto proto = std::make_shared<BldgProto>();
        proto->name = "test";
        proto->econ_proto = econ;
        auto lot = TransitLotProto::empty();
        lot.footprint = {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n)};
        lot.tiles.assign(static_cast<std::size_t>(n * n), lot.tiles.front());
        proto->transit_proto = std::make_shared<const TransitLotProto>(lot);
        return proto;
    }

    // A building of side n on open land, with requirements in the jobs market (and optionally goods).
    PlacedBldgRef add(TilePos anchor, int n, Market j, Market g = {}) {
        auto b = PlacedBldg::make(proto_with(n, j, g), anchor, 0, markets.len(), std::nullopt);
        for (int dy = 0; dy < n; ++dy)
            for (int dx = 0; dx < n; ++dx) {
                buildings[{anchor.x + dx, anchor.y + dy}] = b;
                building_tiles.set({anchor.x + dx, anchor.y + dy}, b.get());
            }
        return b;
    }

    SurveyWorld view() const { return SurveyWorld{world, buildings, building_tiles, markets}; }
    PlacedLot lot_at(TilePos t, int n = 1) const {
        auto l = TransitLotProto::empty();
        l.footprint = {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n)};
        l.tiles.assign(static_cast<std::size_t>(n * n), l.tiles.front());
        return PlacedLot{std::make_shared<const TransitLotProto>(l), t, 0};
    }

    TransitWorld world;
    BuildingsMap buildings;
    BuildingTiles building_tiles;
    MarketNames markets;
    std::size_t jobs = 0, goods = 0;
    BudgetOnlyScratch scratch;
};

TEST_F(SurveyTest, SummaryCountsEachReachableBuildingOnceWithItsRemainingRoom) {
    auto a = add({3, 0}, 1, {0, 10, 0, 0});
    a->market_states[jobs].demand_met = 4;
    add({0, 3}, 2, {0, 0, 0, 5});   // reached on four tiles: counted once
    add({-2, 0}, 1, {0, 7, 0, 7});  // adjacent to the lot: counts
    add({5, 5}, 1, {0, 100, 0, 0}); // under construction: does not count
    buildings[{5, 5}]->construction_start = 3;
    const SurveyTotals t =
        survey_summary_only(view(), scratch, lot_at({-1, 0}, 1), SurveyMarketType::Passenger);
    EXPECT_EQ(t[jobs].demand_offered, 6u + 7u);
    EXPECT_EQ(t[jobs].supply_offered, 5u + 7u);
    EXPECT_EQ(t[goods], MarketTotals{});
}

TEST_F(SurveyTest, RoomNearALotBoundsItsSurvey) {
    auto near = add({2, 0}, 2, {0, 10, 0, 6}, {0, 0, 0, 9});
    near->market_states[jobs].demand_met = 3;
    add({36, 0}, 1, {0, 5, 0, 0});      // 36 steps away: as far as a walk gets
    add({-49, 0}, 14, {0, 4, 0, 0});    // its east column is 36 steps away, its anchor 49
    add({400, -9}, 1, {0, 1000, 0, 0}); // far beyond the reach
    add({40, 40}, 1, {0, 100, 0, 0});   // within the square around the reach, 80 steps away
    add({0, 4}, 1, {0, 50, 0, 0});      // under construction: no survey counts it
    buildings[{0, 4}]->construction_start = 1;

    const std::uint64_t reach = survey_reach(cheapest_time_cost(TransitLotProto::empty()));
    EXPECT_EQ(reach, 36u) << "a walk over free tiles: 6600 per step out of 240000";
    const RoomIndex index(buildings, markets);
    EXPECT_EQ(index.total()[jobs].demand_offered, 7u + 5u + 4u + 1000u + 100u); // each building once
    EXPECT_EQ(index.total()[goods].supply_offered, 9u);

    const SurveyTotals here = get_summative_surveys(view(), scratch, lot_at({0, 0}));
    EXPECT_EQ(here[jobs].demand_offered, 7u + 5u + 4u);
    const SurveyTotals bound = index.room_near({0, 0}, 1, 1, reach);
    EXPECT_LT(bound[jobs].demand_offered, 100u) << "the far buildings are left out";
    for (std::size_t i = 0; i < markets.len(); ++i) {
        EXPECT_LE(here[i].demand_offered, bound[i].demand_offered) << i;
        EXPECT_LE(here[i].supply_offered, bound[i].supply_offered) << i;
    }
    EXPECT_EQ(index.room_near({0, 0}, 1, 1, survey_reach(0)), index.total())
        << "a free crossing bounds nothing";
}

TEST_F(SurveyTest, RoomKeptOneBuildingAtATimeEqualsAFreshCount) {
    RoomIndex kept(markets);
    // Updates the kept index for the buildings that changed, then compares it with a fresh count.
    const auto update = [&](const std::vector<TilePos>& anchors) {
        for (const TilePos anchor : anchors) {
            auto it = buildings.find(anchor);
            kept.update(anchor,
                        it != buildings.end() && it->second->anchor == anchor ? it->second.get() : nullptr);
        }
        EXPECT_EQ(kept, RoomIndex(buildings, markets)) << anchors.front().x << "," << anchors.front().y;
    };
    auto a = add({0, 0}, 2, {0, 10, 0, 6});
    update({{0, 0}});
    auto b = add({-17, 40}, 1, {0, 5, 0, 0}, {0, 0, 0, 9}); // another chunk, negative coordinates
    b->construction_start = 2;
    update({{-17, 40}}); // under construction: counts nothing yet
    b->construction_start.reset();
    update({{-17, 40}});
    a->market_states[jobs].demand_met = 10; // connected: its room shrinks
    update({{0, 0}});
    EXPECT_EQ(kept.total()[jobs].demand_offered, 5u);
    EXPECT_EQ(kept.total()[goods].supply_offered, 9u);

    // Demolished, and a smaller building placed at the same anchor: the old room goes, the new counts.
    for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx)
            buildings.erase({dx, dy});
    update({{0, 0}});
    add({0, 0}, 1, {0, 3, 0, 0});
    update({{0, 0}});
    EXPECT_EQ(kept.total()[jobs].demand_offered, 5u + 3u);
    // A building now covering a tile that once anchored another: that anchor counts nothing.
    buildings.erase({-17, 40});
    add({-18, 39}, 2, {0, 1, 0, 0});
    update({{-17, 40}, {-18, 39}});
    EXPECT_EQ(kept.total()[jobs].demand_offered, 3u + 1u);
}

TEST_F(SurveyTest, SurveysUntilAGoalIsMetAnswerItLikeCompleteSurveys) {
    add({2, 0}, 1, {0, 4, 0, 0});       // jobs for 4, near
    add({20, 0}, 1, {0, 6, 0, 0});      // jobs for 6 more, farther
    add({0, 3}, 1, {}, {0, 0, 0, 5});   // goods from 5
    add({-12, 0}, 1, {}, {0, 0, 0, 2}); // goods from 2 more, farther
    const SurveyTotals full = get_summative_surveys(view(), scratch, lot_at({0, 0}));
    ASSERT_EQ(full[jobs].demand_offered, 10u);
    ASSERT_EQ(full[goods].supply_offered, 7u);

    struct Case {
        const char* what;
        std::vector<BldgProtoRef> goal;
        bool complete;
        // Whether the passenger survey ran to its end.
        bool all_jobs;
        // The same when only the goal's verdicts are asked for.
        bool complete_for_verdicts;
        bool all_jobs_for_verdicts;
    };
    const Case cases[] = {
        {"met by the near building: stops", {proto_with(1, {0, 0, 3, 3})}, false, false, false, false},
        {"met only by every building: stops at the last",
         {proto_with(1, {0, 0, 9, 9}, {7, 7, 0, 0})},
         false,
         true,
         false,
         true},
        {"beyond every building: both run to the end",
         {proto_with(1, {0, 0, 11, 11}, {8, 8, 0, 0})},
         true,
         true,
         true,
         true},
        {"one of two cannot be met: both run to the end, for the levels below",
         {proto_with(1, {0, 0, 3, 3}), proto_with(1, {0, 0, 11, 11})},
         true,
         true,
         true,
         true},
        {"jobs met, goods beyond every building: the stopped survey is done again in full, unless only "
         "the goal's verdicts are asked for",
         {proto_with(1, {0, 0, 3, 3}, {8, 8, 0, 0})},
         true,
         true,
         false,
         false},
        {"no minimums: no search at all", {proto_with(1, {})}, false, false, false, false},
    };
    for (const Case& c : cases) {
        for (const WhenGoalUnmet unmet : {WhenGoalUnmet::whole_totals, WhenGoalUnmet::goal_verdicts}) {
            const bool verdicts = unmet == WhenGoalUnmet::goal_verdicts;
            SCOPED_TRACE(fmt::format("{}{}", c.what, verdicts ? " (goal verdicts)" : ""));
            const SummaryTotals got =
                get_summative_surveys_until_met(view(), scratch, lot_at({0, 0}), c.goal, {}, unmet);
            EXPECT_EQ(got.complete, verdicts ? c.complete_for_verdicts : c.complete);
            EXPECT_EQ(goal_met(c.goal, got.totals), goal_met(c.goal, full));
            for (const BldgProtoRef& p : c.goal) {
                EXPECT_EQ(met_by(*p->econ_proto, got.totals), met_by(*p->econ_proto, full));
            }
            EXPECT_EQ(got.totals[jobs] == full[jobs], verdicts ? c.all_jobs_for_verdicts : c.all_jobs);
            if (got.complete) {
                EXPECT_EQ(got.totals, full);
            } else if (!verdicts) {
                EXPECT_TRUE(goal_met(c.goal, got.totals)) << "stopped short of its goal";
            }
        }
    }
}

// Records tags as "+name" and "-" for their end.
struct TagLog {
    std::vector<std::string> log;
    void begin(const char* tag) { log.push_back(std::string("+") + tag); }
    void end() { log.push_back("-"); }
};

TEST_F(SurveyTest, SummarySurveysReportTheirStepsInsideEachType) {
    add({2, 0}, 1, {0, 5, 0, 0});
    const std::vector<std::string> one_type = {"+buildings.survey_summary_only",
                                               "+explore hypothetical",
                                               "-",
                                               "+deduplicate buildings",
                                               "-",
                                               "+summarize",
                                               "-",
                                               "-",
                                               "+summarize",
                                               "-"};
    // The survey's own tags: those the exploration opens inside "explore hypothetical" are dropped.
    const auto survey_tags = [](const std::vector<std::string>& log) {
        std::vector<std::string> kept;
        int depth_in_search = 0;
        for (const std::string& t : log) {
            if (depth_in_search > 0) {
                depth_in_search += t == "-" ? -1 : 1;
                if (depth_in_search == 0) kept.push_back("-");
                continue;
            }
            kept.push_back(t);
            if (t == "+explore hypothetical") depth_in_search = 1;
        }
        return kept;
    };
    std::vector<std::string> passenger{"+get_summative_surveys", "+Passenger"};
    passenger.insert(passenger.end(), one_type.begin(), one_type.end());
    passenger.push_back("-");
    std::vector<std::string> both = passenger;
    both.push_back("+Freight");
    both.insert(both.end(), one_type.begin(), one_type.end());
    both.insert(both.end(), {"-", "-"});

    TagLog full;
    get_summative_surveys_until_met(view(), scratch, lot_at({0, 0}), {}, full);
    EXPECT_EQ(survey_tags(full.log), both) << ::testing::PrintToString(full.log);

    // Stopping early keeps the same steps for the type that searched.
    TagLog until;
    const std::vector<BldgProtoRef> goal{proto_with(1, {0, 0, 3, 3})};
    get_summative_surveys_until_met(view(), scratch, lot_at({0, 0}), goal, until);
    const auto got = survey_tags(until.log);
    ASSERT_GE(got.size(), passenger.size());
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + std::ssize(passenger)), passenger)
        << ::testing::PrintToString(until.log);
}

TEST_F(SurveyTest, BuildingsOverlappingTheLotAreLeftOut) {
    add({0, 0}, 2, {0, 9, 0, 0}); // overlaps a 2x2 lot at (1, 1) by one tile
    add({3, 1}, 1, {0, 4, 0, 0}); // touches it at an edge
    const SurveyTotals t =
        survey_summary_only(view(), scratch, lot_at({1, 1}, 2), SurveyMarketType::Passenger);
    EXPECT_EQ(t[jobs].demand_offered, 4u);
}

TEST_F(SurveyTest, MergedTotalsTakeEachMarketFromTheSurveyOfItsType) {
    // Both surveys reach the building on open land; each adds only to the markets of its own type.
    add({2, 0}, 1, {0, 5, 0, 0}, {0, 0, 0, 8});
    const SurveyTotals t = get_summative_surveys(view(), scratch, lot_at({0, 0}));
    EXPECT_EQ(t[jobs].demand_offered, 5u);
    EXPECT_EQ(t[goods].supply_offered, 8u);
    SurveyTotals only_passenger(markets.len());
    merge_totals(only_passenger, SurveyTotals{t}, SurveyMarketType::Passenger, markets);
    EXPECT_EQ(only_passenger[goods], MarketTotals{});
}

TEST_F(SurveyTest, FullSurveyKeepsBuildingsReachedAlikeAndOrdersBySetKeys) {
    // Mirror images of each other around the lot: reached with equal capacity and equal budget.
    add({2, 0}, 1, {0, 3, 0, 0});
    add({-2, 0}, 1, {0, 3, 0, 0});
    add({0, 1}, 1, {1, 3, 0, 0}); // misses its minimum: in the unmet set
    auto met = add({0, -3}, 1, {0, 3, 0, 0});
    met->market_states[jobs].demand_met = 1;
    FullExploreScratch scratch;
    const FullSurveys s = get_full_surveys(view(), scratch, lot_at({0, 0}));
    const MarketSurvey& m = s.of(SurveyMarketType::Passenger)[jobs];
    ASSERT_EQ(m.demand_room_met.size(), 3u); // every building here meets its minimums but `near`
    ASSERT_EQ(m.demand_room_unmet.size(), 1u);
    EXPECT_EQ(m.demand_room_unmet.begin()->building, (TilePos{0, 1}));
    std::vector<TilePos> order;
    for (const SurveyEntry& e : m.demand_room_met)
        order.push_back(e.building);
    // Smallest remaining budget first: the farthest building, then the two at equal distance by anchor.
    EXPECT_EQ(order, (std::vector<TilePos>{{0, -3}, {-2, 0}, {2, 0}}));
    EXPECT_EQ(s.totals[jobs].demand_offered, 3u + 3u + 3u + 2u);
    // Every entry's path runs from its building back to the lot.
    const Path p = s.path_of(SurveyMarketType::Passenger, *m.demand_room_unmet.begin());
    ASSERT_FALSE(p.steps.empty());
    EXPECT_EQ((TilePos{p.steps.front().x, p.steps.front().y}), (TilePos{0, 1}));
    EXPECT_EQ((TilePos{p.steps.back().x, p.steps.back().y}), (TilePos{0, 0}));
}

TEST(SurveyRequirementTest, MinimumsAgainstTotals) {
    struct Case {
        std::uint64_t demanding_min, supplying_min, supply_offered, demand_offered;
        bool met;
    };
    for (const Case c : {Case{5, 0, 5, 0, true}, Case{5, 0, 4, 0, false}, Case{0, 0, 0, 0, true},
                         Case{0, 3, 0, 3, true}, Case{0, 3, 100, 2, false}, Case{2, 2, 2, 2, true}}) {
        AllMarketsReqs reqs;
        reqs.by_market.by_market = {OneMarketReqs{c.demanding_min, 10, c.supplying_min, 10}};
        EXPECT_EQ(met_by(reqs, SurveyTotals{MarketTotals{c.supply_offered, c.demand_offered}}), c.met)
            << c.demanding_min << " " << c.supplying_min << " " << c.supply_offered << " "
            << c.demand_offered;
    }
}

// Lots of hand-made tiles: `open` sides per tile, one mode, optional limit.
std::shared_ptr<const TransitLotProto> lot_of(Footprint fp, const std::vector<std::array<bool, 4>>& sides,
                                              std::optional<std::uint32_t> limit = std::nullopt) {
    TransitLotProto lot;
    lot.footprint = fp;
    lot.anything_aboveground = true;
    for (const auto& lurd : sides) {
        auto t = std::make_shared<TransitTileProto>();
        t->thru[TransitMode::GroundWalk] = TransitTileModeProto{lurd, 3300, limit};
        lot.tiles.push_back(std::move(t));
    }
    return std::make_shared<const TransitLotProto>(std::move(lot));
}

TEST(SameWorldTiles, RotationsThatLayTheSameTilesAreTheSameLot) {
    constexpr std::array<bool, 4> all{true, true, true, true};
    constexpr std::array<bool, 4> left_only{true, false, false, false};
    const auto open2 = lot_of({2, 2}, {all, all, all, all});
    const auto open2_copy = lot_of({2, 2}, {all, all, all, all});
    const auto limited2 = lot_of({2, 2}, {all, all, all, all}, 40);
    const auto dead_end = lot_of({1, 1}, {left_only});
    const auto bar = lot_of({2, 1}, {all, all});
    const auto half_limited_bar = lot_of({2, 1}, {all, left_only});
    struct Case {
        const char* what;
        PlacedLot a, b;
        bool same;
    };
    const TilePos at{5, -2};
    for (const Case& c : {
             Case{"open square, rotation 0 and 1", {open2, at, 0}, {open2, at, 1}, true},
             Case{"open square, rotation 0 and 3", {open2, at, 0}, {open2, at, 3}, true},
             Case{"equal prototypes of their own", {open2, at, 0}, {open2_copy, at, 2}, true},
             Case{"another anchor", {open2, at, 0}, {open2, {5, -1}, 0}, false},
             Case{"a limit on the tiles", {open2, at, 0}, {limited2, at, 0}, false},
             Case{"dead end turned around", {dead_end, at, 0}, {dead_end, at, 2}, false},
             Case{"dead end unchanged", {dead_end, at, 1}, {dead_end, at, 1}, true},
             Case{"bar lying and standing", {bar, at, 0}, {bar, at, 1}, false},
             Case{"open bar turned around", {bar, at, 0}, {bar, at, 2}, true},
             Case{"uneven bar turned around", {half_limited_bar, at, 0}, {half_limited_bar, at, 2}, false},
         }) {
        EXPECT_EQ(same_world_tiles(c.a, c.b), c.same) << c.what;
        EXPECT_EQ(same_world_tiles(c.b, c.a), c.same) << c.what << " (swapped)";
    }
}

} // namespace
} // namespace quarvane
