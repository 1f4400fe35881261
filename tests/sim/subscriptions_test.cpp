// The subscriptions part alone, over a small city of its own: which tiles are answered, what the answers
// read for a tile a building covers, and when the periodic answers fall due.

#include "core/sim/subscriptions.h"

#include "tests/sim/fake_time.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

namespace quarvane::sim {
namespace {

using namespace std::chrono_literals;

// A recheck context that ignores every request; UtilitiesWorld::add_building needs one here.
struct NoRechecks final : RecheckContext {
    void queue_rechecks(TilePos) override {}
};

// A 2x2 building with one jobs market, which needs one unit of water at its utility tile.
BldgProtoRef office_proto() {
    auto p = std::make_shared<BldgProto>();
    p->name = "office";
    p->util.util_consume[UtilId::Water] = 1;
    auto econ = std::make_shared<AllMarketsReqs>();
    econ->property_tax = 40;
    econ->width = 2;
    econ->by_market.by_market.resize(1);
    econ->by_market.by_market[0].demanding_min = 2;
    econ->by_market.by_market[0].demanding_cap = 5;
    p->econ_proto = econ;
    auto lot = TransitLotProto::empty();
    lot.footprint = {2, 2};
    // The 2x2 footprint gets four copies of the empty lot's first tile, one for each covered tile.
    lot.tiles.assign(4, lot.tiles.front());
    p->transit_proto = std::make_shared<const TransitLotProto>(lot);
    return p;
}

MarketNames jobs_market() {
    AllMarketsConfig config;
    // Jobs is the only market, so it takes index 0, matching the office's single by_market entry.
    config.markets["jobs"] = MarketConfig{1, {}, false};
    return MarketNames(config);
}

struct SmallCity {
    // Every message the subscriptions send is collected in sent, and periodic answers use a 1 s
    // interval read from the fake time. Subscriptions is declared last, so time and the worlds it
    // reads are built before it.
    SmallCity() : subscriptions([this](SimOutputMsg m) { sent.push_back(std::move(m)); }, 1s, time) {}

    AnswerSources sources() {
        return AnswerSources{transit, utilities, buildings, markets, scratch, nullptr};
    }

    // The tiles of the messages sent since the last call, in order.
    std::vector<TilePos> answered() {
        // Messages without a tile map to {-1, -1}. Sorting makes comparisons independent of send
        // order, and clearing starts the next call afresh.
        std::vector<TilePos> tiles;
        for (const SimOutputMsg& m : sent)
            tiles.push_back(std::visit(
                [](const auto& v) -> TilePos {
                    if constexpr (requires { v.tile; })
                        return v.tile;
                    else
                        return TilePos{-1, -1};
                },
                m.value));
        sent.clear();
        std::sort(tiles.begin(), tiles.end());
        return tiles;
    }

    testing::FakeTime time;
    TransitWorld transit{[](const TransitInfoUpdate&) {}};
    UtilitiesWorld utilities{[](const UtilUpdate&) {}};
    MarketNames markets = jobs_market();
    CityBuildings buildings{markets};
    BudgetOnlyScratch scratch;
    std::vector<SimOutputMsg> sent;
    Subscriptions subscriptions;
};

TEST(Subscriptions, EachKindAnswersItsOwnTilesWhileTheyHaveACount) {
    // Each kind runs in its own city, paired with the next kind (wrapping around) as a
    // subscription that must never be answered.
    for (std::size_t k = 0; k < kSubTypeCount; ++k) {
        const auto kind = static_cast<SubType>(k);
        const auto other = static_cast<SubType>((k + 1) % kSubTypeCount);
        SmallCity city;
        const TilePos a{1, 1}, b{2, 2}, elsewhere{9, 9};
        ::testing::internal::CaptureStdout();
        city.subscriptions.subscribe(other, elsewhere, city.sources());
        city.answered();
        city.subscriptions.subscribe(kind, a, city.sources());
        EXPECT_EQ(city.answered(), (std::vector<TilePos>{a})) << sub_type_name(kind);
        city.subscriptions.subscribe(kind, a, city.sources());
        city.subscriptions.subscribe(kind, b, city.sources());
        // Each subscribe answers every tile of its kind: the second subscribe on a sends {a}, and
        // subscribing b sends {a, b}.
        EXPECT_EQ(city.answered(), (std::vector<TilePos>{a, a, b})) << "every tile of the kind, each time";

        city.subscriptions.unsubscribe(kind, a);
        city.subscriptions.unsubscribe(kind, b);
        // Subscriptions are counted: a drops from 2 to 1 and is still answered, while b drops from
        // 1 to 0 and is removed.
        city.subscriptions.answer(kind, city.sources());
        EXPECT_EQ(city.answered(), (std::vector<TilePos>{a})) << "a keeps its second count, b left";
        city.subscriptions.unsubscribe(kind, a);
        EXPECT_TRUE(city.subscriptions.of(kind).empty()) << sub_type_name(kind);
        // Removing every tile of one kind leaves the other kind's subscription untouched.
        EXPECT_EQ(city.subscriptions.of(other).size(), 1u);
        ::testing::internal::GetCapturedStdout();
    }
}

TEST(Subscriptions, AnswersForACoveredTileReadTheBuilding) {
    SmallCity city;
    // Rotated once, the utility tile is not the anchor: answers must read the building's own.
    const auto office = PlacedBldg::make(office_proto(), {4, 4}, 1, 1, std::nullopt);
    office->market_states[0].demand_met = 3;
    city.buildings.enter(office);
    NoRechecks rechecks;
    city.utilities.add_building(office->utility_tile(), {}, office->proto->util.util_consume, rechecks);
    // The building is read through its utility tile, so the test only proves something when that
    // tile differs from the anchor.
    ASSERT_NE(office->utility_tile(), office->anchor);
    const UtilInfo at_utility_tile = city.utilities.util_info_at(office->utility_tile());
    // A non-empty reading ensures that covered tiles cannot match by coincidence with uncovered
    // ones.
    ASSERT_NE(at_utility_tile, UtilInfo{});

    // The jobs line carries the building's demand_met of 3 and its cap of 5; 40 is the office's
    // property tax.
    const EconInfo expected_econ{{MarketLine{"jobs", 3, 5, true}}, {}, 40};
    ::testing::internal::CaptureStdout();
    // The office covers x and y from 4 to 5; {6, 4} lies just outside and must get empty answers.
    for (const TilePos t : {TilePos{4, 4}, TilePos{5, 4}, TilePos{4, 5}, TilePos{5, 5}, TilePos{6, 4}}) {
        const bool covered = t.x < 6;
        city.subscriptions.subscribe(SubType::EconInfo, t, city.sources());
        city.subscriptions.subscribe(SubType::UtilInfo, t, city.sources());
        for (const SimOutputMsg& m : city.sent) {
            if (const auto* e = std::get_if<SimOutputMsg::QueriedEconInfo>(&m.value); e && e->tile == t) {
                EXPECT_EQ(e->info, covered ? expected_econ : EconInfo{}) << t.x << "," << t.y;
            }
            if (const auto* u = std::get_if<SimOutputMsg::QueriedUtilInfo>(&m.value); u && u->tile == t) {
                EXPECT_EQ(u->info, covered ? at_utility_tile : UtilInfo{}) << t.x << "," << t.y;
            }
        }
        // Clearing and unsubscribing after each tile keeps its answers from mixing with those of
        // the next tile.
        city.sent.clear();
        city.subscriptions.unsubscribe(SubType::EconInfo, t);
        city.subscriptions.unsubscribe(SubType::UtilInfo, t);
    }
    ::testing::internal::GetCapturedStdout();
}

TEST(Subscriptions, TheIntervalRunsFromTheEndOfTheSends) {
    SmallCity city;
    ::testing::internal::CaptureStdout();
    city.subscriptions.subscribe(SubType::TrafficInfo, {0, 0}, city.sources());
    ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(city.subscriptions.due(city.time.now() + 999ms));
    // A new subscription falls due exactly one interval after the subscribe that answered it.
    EXPECT_TRUE(city.subscriptions.due(city.time.now() + 1s));

    // Sending takes 300 ms: the next answers are due 1 s after they end, not after they began.
    Duration per_message = 0ms;
    // This instance shares the fake clock, and each send advances it by per_message. That is 0
    // during the subscribe, so only answer_all moves time.
    Subscriptions slow([&](SimOutputMsg) { city.time.advance(per_message); }, 1s, city.time);
    ::testing::internal::CaptureStdout();
    slow.subscribe(SubType::TrafficInfo, {0, 0}, city.sources());
    ::testing::internal::GetCapturedStdout();
    city.time.advance(1s);
    const Instant began = city.time.now();
    per_message = 300ms;
    NoopProfiler profiler;
    slow.answer_all(city.sources(), profiler);
    // One subscription gives one message, so answering takes 300 ms.
    ASSERT_EQ(city.time.now(), began + 300ms);
    EXPECT_FALSE(slow.due(began + 1299ms));
    // The next answers fall due 1 s after the sends ended, at 1300 ms, not at 1000 ms after they
    // began.
    EXPECT_TRUE(slow.due(began + 1300ms));
}

} // namespace
} // namespace quarvane::sim
