// Surveys of small hand-drawn markets on open land: which buildings count, how much they offer, and
// in which order the full survey lists them.

#include "core/econ/survey.h"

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

    // A building of side n on open land, with requirements in the jobs market (and optionally goods).
    PlacedBldgRef add(TilePos anchor, int n, Market j, Market g = {}) {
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
        auto b = PlacedBldg::make(proto, anchor, 0, markets.len(), std::nullopt);
        for (int dy = 0; dy < n; ++dy)
            for (int dx = 0; dx < n; ++dx)
                buildings[{anchor.x + dx, anchor.y + dy}] = b;
        return b;
    }

    SurveyWorld view() const { return SurveyWorld{world, buildings, markets}; }
    PlacedLot lot_at(TilePos t, int n = 1) const {
        auto l = TransitLotProto::empty();
        l.footprint = {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n)};
        l.tiles.assign(static_cast<std::size_t>(n * n), l.tiles.front());
        return PlacedLot{std::make_shared<const TransitLotProto>(l), t, 0};
    }

    TransitWorld world;
    BuildingsMap buildings;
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
    const FullSurveys s = get_full_surveys(view(), lot_at({0, 0}));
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

} // namespace
} // namespace quarvane
