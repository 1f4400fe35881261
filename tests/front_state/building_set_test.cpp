/*
 * Checks that BuildingSet replaces whole buildings when a footprint overlaps them, fills the tiles
 * they leave bare with its placeholder prototype, and keeps the tax, upkeep, abandonment and
 * construction records in step with its tiles. The hand-made cases pin exact numbers. The
 * randomised cases then compare the set with a plain reference model, check the per-building
 * status against the records, and check the index of emitting tiles against the tiles themselves.
 * Every case draws its prototypes from the shared test table.
 */
#include "core/front_state/building_set.h"

#include "tests/front_state/front_harness.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>

namespace quarvane::front_state {
namespace {

using testing::test_protos;

// Each test gets a fresh set whose placeholder is the "nothing.bldg.json" prototype, which is the
// name every filler is expected to carry; p() looks prototypes up by name in the same table.
struct SetFixture : ::testing::Test {
    std::shared_ptr<const AllProtos> protos = test_protos();
    BuildingSet set{protos->find("nothing.bldg.json")};
    BldgProtoRef p(const char* name) { return protos->find(name); }
};

// The block covers 3x3 tiles, hence 9 entries. The block is placed under construction at tick 4,
// so its origin reports start 4.
TEST_F(SetFixture, SmallBuildingOnALargeOneLeavesFillersAndMovesTheTotals) {
    set.place_new(p("block"), {0, 0}, 1, true, 4);
    EXPECT_EQ(set.by_tile().size(), 9u);
    EXPECT_EQ(set.tax_total(), 100);
    EXPECT_EQ(set.upkeep_total(), 20);
    EXPECT_EQ(set.construction_start({0, 0}), 4u);

    // A 1x1 house on the block's centre removes the whole block, so the totals become the house's
    // alone (10 and 1). The fillers therefore carry no tax or upkeep, and the block's construction
    // record goes with it.
    set.place_new(p("house"), {1, 1}, 0, false, 9);
    EXPECT_EQ(set.tax_total(), 10);
    EXPECT_EQ(set.upkeep_total(), 1);
    EXPECT_EQ(set.construction_start({0, 0}), std::nullopt) << "the removed building's start is gone";
    int fillers = 0;
    for (const auto& [tile, b] : set.by_tile()) {
        if (tile == TilePos{1, 1}) {
            EXPECT_EQ(b->proto->name, "house");
            continue;
        }
        EXPECT_EQ(b->proto->name, "nothing.bldg.json");
        EXPECT_EQ(b->origin, tile) << "a filler is a 1x1 building of its own";
        EXPECT_EQ(b->rotation, 0);
        ++fillers;
    }
    EXPECT_EQ(fillers, 8);

    // A placement replaces everything its footprint overlaps, fillers included.
    set.place_new(p("block"), {0, 0}, 0, false, 10);
    EXPECT_EQ(set.by_tile().size(), 9u);
    EXPECT_EQ(set.tax_total(), 100);
    EXPECT_EQ(set.upkeep_total(), 20);
}

// The 2x2 shop at (2,2) touches only tile (2,2) of the block, yet all of the block goes. Its other
// 8 tiles become fillers, so only the shop's tax of 40 is left.
TEST_F(SetFixture, PartlyOverlappingPlacementsReplaceWholeBuildings) {
    set.place_new(p("block"), {0, 0}, 0, false, 0);
    set.place_new(p("shop"), {2, 2}, 0, false, 0); // overlaps the block's corner tile only
    std::map<std::string, int> count;
    for (const auto& [tile, b] : set.by_tile())
        ++count[b->proto->name];
    EXPECT_EQ(count, (std::map<std::string, int>{{"nothing.bldg.json", 8}, {"shop", 4}}));
    EXPECT_EQ(set.find({3, 3})->origin, (TilePos{2, 2}));
    EXPECT_EQ(set.find({2, 2})->proto->name, "shop");
    EXPECT_EQ(set.tax_total(), 40);

    // A large building over small ones and fillers: all of them go.
    set.place_new(p("block"), {1, 1}, 0, false, 0);
    count.clear();
    for (const auto& [tile, b] : set.by_tile())
        ++count[b->proto->name];
    EXPECT_EQ(count, (std::map<std::string, int>{{"block", 9}, {"nothing.bldg.json", 5}}));
    EXPECT_EQ(set.tax_total(), 100);
    EXPECT_EQ(set.upkeep_total(), 20);
}

// Abandonment tax is keyed by origin and counted only when the set's membership actually changes,
// so repeats and non-origin tiles leave the total at the shop's 40.
TEST_F(SetFixture, AbandonmentCountsTaxOncePerAbandonedBuilding) {
    set.place_new(p("shop"), {0, 0}, 0, false, 0);
    struct Step {
        TilePos origin;
        bool abandoned;
        std::int64_t total_after;
    };
    const Step steps[] = {
        {{0, 0}, true, 40},  // abandoned
        {{0, 0}, true, 40},  // again: counted once
        {{1, 1}, true, 40},  // a footprint tile that is not the origin adds nothing
        {{5, 5}, false, 40}, // not abandoned: nothing
        {{0, 0}, false, 0},  // back in use
        {{0, 0}, false, 0},
    };
    for (const Step& s : steps) {
        set.set_abandoned(s.origin, s.abandoned);
        EXPECT_EQ(set.abandoned_tax_total(), s.total_after) << s.origin.x << "," << s.origin.y;
    }
}

TEST_F(SetFixture, RemovingAnAbandonedBuildingForgetsItsOrigin) {
    set.place_new(p("shop"), {0, 0}, 0, false, 0);
    set.set_abandoned({0, 0}, true);
    EXPECT_EQ(set.abandoned_tax_total(), 40);

    // The simulation replaces it; the new building at the same origin is not abandoned.
    set.place_new(p("house"), {0, 0}, 0, false, 0);
    EXPECT_FALSE(set.is_abandoned({0, 0}));
    EXPECT_EQ(set.abandoned_tax_total(), 0);
    set.set_abandoned({0, 0}, false);
    EXPECT_EQ(set.abandoned_tax_total(), 0) << "no tax is taken off that was never added";
    set.set_abandoned({0, 0}, true);
    EXPECT_EQ(set.abandoned_tax_total(), 10);
}

// An origin can be marked abandoned while no building has its origin there. The mark adds nothing
// until a building with that origin is placed, and then it adds that building's tax of 10.
TEST_F(SetFixture, AnOriginAbandonedBeforeItsBuildingCountsOnceTheBuildingStands) {
    set.set_abandoned({3, 3}, true);
    EXPECT_EQ(set.abandoned_tax_total(), 0);
    set.place_new(p("house"), {3, 3}, 0, false, 0);
    EXPECT_EQ(set.abandoned_tax_total(), 10);
    set.set_abandoned({3, 3}, false);
    EXPECT_EQ(set.abandoned_tax_total(), 0);
}

// replace_abandoned swaps in the whole set, so (0,0) loses its mark. Only (5,5) is both marked and
// the origin of a standing building.
TEST_F(SetFixture, ReplacingTheAbandonedSetRecomputesItsTax) {
    set.place_new(p("house"), {0, 0}, 0, false, 0);
    set.place_new(p("shop"), {5, 5}, 0, false, 0);
    set.set_abandoned({0, 0}, true);
    set.replace_abandoned({{5, 5}, {6, 6}, {9, 9}});
    EXPECT_EQ(set.abandoned_tax_total(), 40) << "(6,6) is not an origin and (9,9) holds nothing";
    EXPECT_FALSE(set.is_abandoned({0, 0}));
}

// The second 1x1 placement at (1,0) must not overlap the first, otherwise the total would stay at
// INT64_MIN. Two taxes of 2^63 wrap to 0, both for the tax total and for the abandoned total, and
// replacing one of them with the house leaves INT64_MIN + 10.
TEST_F(SetFixture, TotalsWrapAtSixtyFourBits) {
    // Two taxes of 2^63 each: the sum wraps to 0 without undefined behaviour.
    set.place_new(p("rich"), {0, 0}, 0, false, 0);
    EXPECT_EQ(set.tax_total(), INT64_MIN);
    set.place_new(p("rich"), {1, 0}, 0, false, 0);
    EXPECT_EQ(set.tax_total(), 0);
    set.set_abandoned({0, 0}, true);
    set.set_abandoned({1, 0}, true);
    EXPECT_EQ(set.abandoned_tax_total(), 0);
    set.place_new(p("house"), {0, 0}, 0, false, 0);
    EXPECT_EQ(set.tax_total(), INT64_MIN + 10);
}

// forget accepts any footprint tile, not just the origin. It leaves no fillers and drops the
// construction start, but the tax total keeps the shop's 40. A second forget finds nothing and
// returns an empty result.
TEST_F(SetFixture, ForgetDropsTheFootprintWithoutFillersOrTotals) {
    set.place_new(p("shop"), {0, 0}, 0, true, 3);
    auto gone = set.forget({1, 1});
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->origin, (TilePos{0, 0}));
    EXPECT_TRUE(set.by_tile().empty());
    EXPECT_EQ(set.construction_start({0, 0}), std::nullopt);
    EXPECT_EQ(set.tax_total(), 40);
    EXPECT_FALSE(set.forget({1, 1}));
}

// The shop's footprint would run past INT32_MAX on x. Only the two tiles with x equal to INT32_MAX
// are kept, and nothing wraps round to INT32_MIN. The house then replaces the clipped shop and
// leaves a filler on its other tile.
TEST_F(SetFixture, FootprintsClipAtTheEdgeOfTheRange) {
    set.place_new(p("shop"), {INT32_MAX, INT32_MAX - 1}, 0, false, 0);
    EXPECT_EQ(set.by_tile().size(), 2u) << "only the tiles within the range";
    EXPECT_EQ(set.find({INT32_MIN, INT32_MIN}), nullptr);
    ASSERT_NE(set.find({INT32_MAX, INT32_MAX}), nullptr);
    set.place_new(p("house"), {INT32_MAX, INT32_MAX}, 0, false, 0);
    EXPECT_EQ(set.find({INT32_MAX, INT32_MAX - 1})->proto->name, "nothing.bldg.json");
    EXPECT_EQ(set.tax_total(), 10);
}

} // namespace
} // namespace quarvane::front_state

namespace quarvane::front_state {
namespace {

// The building set as plainly as it can be written: every removal leaves fillers, which a later
// placement removes one by one. The real set must end in the same state after any sequence.
struct ReferenceSet {
    // One placed building of the model. It has a square footprint of side w, and tax is its
    // property tax.
    struct B {
        std::string name;
        TilePos origin;
        int w;
        std::int64_t tax;
    };
    std::map<TilePos, std::shared_ptr<B>> by_tile;
    std::map<TilePos, std::uint64_t> started;
    std::set<TilePos> abandoned;
    std::int64_t tax = 0, abandoned_tax = 0;

    // Every tile of the removed building gets a fresh filler with no tax. The model also erases
    // the start and abandonment records at the building's origin, so removing a filler clears any
    // abandonment mark on its tile.
    void remove(std::shared_ptr<B> b) {
        for (int dx = 0; dx < b->w; ++dx)
            for (int dy = 0; dy < b->w; ++dy) {
                const TilePos t{b->origin.x + dx, b->origin.y + dy};
                by_tile[t] = std::make_shared<B>(B{"nothing.bldg.json", t, 1, 0});
            }
        started.erase(b->origin);
        tax -= b->tax;
        if (abandoned.erase(b->origin)) abandoned_tax -= b->tax;
    }
    // The first pass removes whatever stands on each footprint tile. Fillers that a removal drops
    // on later tiles of the same footprint are themselves removed when the loop reaches them, and
    // the second pass then claims every tile.
    void insert(std::shared_ptr<B> b, bool uc, std::uint64_t tick) {
        for (int dx = 0; dx < b->w; ++dx)
            for (int dy = 0; dy < b->w; ++dy) {
                auto it = by_tile.find({b->origin.x + dx, b->origin.y + dy});
                if (it != by_tile.end()) remove(it->second);
            }
        for (int dx = 0; dx < b->w; ++dx)
            for (int dy = 0; dy < b->w; ++dy)
                by_tile[{b->origin.x + dx, b->origin.y + dy}] = b;
        if (uc) {
            started[b->origin] = tick;
        } else {
            started.erase(b->origin);
        }
        tax += b->tax;
        // A mark left at an origin that held no building starts counting as soon as a building
        // with that origin arrives, as in the case above.
        if (abandoned.contains(b->origin)) abandoned_tax += b->tax;
    }
    // here is true only when a standing building has its origin at o. The tax moves only when the
    // mark actually flips and such a building stands there.
    void set_abandoned(TilePos o, bool a) {
        auto it = by_tile.find(o);
        const bool here = it != by_tile.end() && it->second->origin == o;
        if (a ? abandoned.insert(o).second : abandoned.erase(o) != 0) {
            if (here) abandoned_tax += a ? it->second->tax : -it->second->tax;
        }
    }
};

// The seed is fixed, so the 20 runs of 200 steps are the same on every run of the test. Roughly
// one step in three toggles abandonment, and the rest place a random prototype, unrotated, on an
// 8x8 grid.
TEST_F(SetFixture, MatchesAPlainModelOverRandomSequences) {
    const char* names[] = {"house", "shop", "block"};
    std::mt19937 rng(11);
    for (int run = 0; run < 20; ++run) {
        BuildingSet real(protos->find("nothing.bldg.json"));
        ReferenceSet ref;
        for (int step = 0; step < 200; ++step) {
            const TilePos t{static_cast<int>(rng() % 8), static_cast<int>(rng() % 8)};
            if (rng() % 3 == 0) {
                const bool a = rng() % 2 == 0;
                real.set_abandoned(t, a);
                ref.set_abandoned(t, a);
                continue;
            }
            const auto proto = p(names[rng() % 3]);
            const bool uc = rng() % 2 == 0;
            real.place_new(proto, t, 0, uc, static_cast<std::uint64_t>(step));
            // With rotation 0 the footprint side is the prototype's economic width, which the
            // model uses as w.
            const int w = static_cast<int>(proto->econ_proto->width);
            ref.insert(std::make_shared<ReferenceSet::B>(ReferenceSet::B{
                           proto->name, t, w, static_cast<std::int64_t>(proto->econ_proto->property_tax)}),
                       uc, static_cast<std::uint64_t>(step));
        }
        // The run number is attached to every failure message that follows.
        SCOPED_TRACE(run);
        ASSERT_EQ(real.by_tile().size(), ref.by_tile.size());
        for (const auto& [tile, b] : ref.by_tile) {
            const PlacedBuilding* got = real.find(tile);
            ASSERT_NE(got, nullptr);
            EXPECT_EQ(got->proto->name, b->name);
            EXPECT_EQ(got->origin, b->origin);
        }
        // The real set's records are copied into std::map and std::set so that they compare with
        // == against the model's containers.
        const std::map<TilePos, std::uint64_t> started(real.construction_started().begin(),
                                                       real.construction_started().end());
        EXPECT_EQ(started, ref.started);
        EXPECT_EQ(std::set<TilePos>(real.abandoned().begin(), real.abandoned().end()), ref.abandoned);
        EXPECT_EQ(real.tax_total(), ref.tax);
        EXPECT_EQ(real.abandoned_tax_total(), ref.abandoned_tax);
    }
}

// The status kept with each building answers as the records do after every kind of change: every
// building is asked after every step, so a status kept across a change that moved it shows.
TEST_F(SetFixture, OriginStatusAgreesWithTheRecordsOverRandomSequences) {
    // Six step kinds share the draws. Two in six toggle abandonment, one re-inserts a standing
    // building with a new construction flag, one forgets, one replaces the abandoned set, and one
    // places a new building.
    const char* names[] = {"house", "shop", "block"};
    std::mt19937 rng(5);
    for (int run = 0; run < 20; ++run) {
        BuildingSet real(protos->find("nothing.bldg.json"));
        for (int step = 0; step < 200; ++step) {
            const TilePos t{static_cast<int>(rng() % 8), static_cast<int>(rng() % 8)};
            switch (rng() % 6) {
            case 0:
            case 1:
                real.set_abandoned(t, rng() % 2 == 0);
                break;
            case 2: // the same building again, its construction started or finished
                if (const PlacedBuildingRef b = real.find_ref(t))
                    real.insert(b, rng() % 2 == 0, static_cast<std::uint64_t>(step));
                break;
            case 3:
                real.forget(t);
                break;
            case 4: {
                TileSet origins;
                // A building is offered once per tile it covers, so larger buildings are more
                // likely to land in the new abandoned set.
                for (const auto& [tile, b] : real.by_tile())
                    if (rng() % 3 == 0) origins.insert(b->origin);
                real.replace_abandoned(std::move(origins));
            } break;
            default:
                real.place_new(p(names[rng() % 3]), t, 0, rng() % 2 == 0, static_cast<std::uint64_t>(step));
                break;
            }
            // Every tile is checked after every step, so a building that was re-inserted, replaced
            // or left untouched is covered in each state.
            for (const auto& [tile, b] : real.by_tile()) {
                const BuildingSet::OriginStatus status = real.origin_status(*b);
                ASSERT_EQ(status.construction_started, real.construction_start(b->origin))
                    << "run " << run << " step " << step;
                ASSERT_EQ(status.abandoned, real.is_abandoned(b->origin))
                    << "run " << run << " step " << step;
            }
        }
    }
}

// Each case sets a single one of the five optional impact members on a default prototype. A
// missing impact, or an intensity of 0 or below, must not count as emitting.
TEST(EmitsInfluence, AnyOfTheFiveWithAPositiveIntensity) {
    using Field = std::optional<AoeImpact> BldgProto::*;
    for (const Field field : {&BldgProto::pollution, &BldgProto::fire_safety, &BldgProto::healthcare,
                              &BldgProto::crime_safety, &BldgProto::education}) {
        for (const auto& [impact, emits] :
             std::vector<std::pair<std::optional<AoeImpact>, bool>>{{std::nullopt, false},
                                                                    {AoeImpact{1, 3, 0}, false},
                                                                    {AoeImpact{1, 3, -4}, false},
                                                                    {AoeImpact{1, 3, 1}, true},
                                                                    {AoeImpact{2, 0, INT32_MAX}, true}}) {
            BldgProto proto;
            proto.*field = impact;
            EXPECT_EQ(emits_influence(proto), emits) << (impact ? impact->intensity : -1);
        }
    }
}

// The index of emitting tiles follows every way a tile changes hands: placements over other buildings
// (whole or partly), the fillers they leave, and forgotten buildings.
TEST_F(SetFixture, InfluenceSourcesFollowTheTilesOverRandomSequences) {
    // The helper copies a base prototype under a new name and gives it a pollution impact with the
    // requested intensity. "idle" gets intensity 0, so it must never be reported as a source.
    const auto emitting = [&](const char* base, const char* name, std::int32_t intensity) {
        auto proto = std::make_shared<BldgProto>(*p(base));
        proto->name = name;
        proto->pollution = AoeImpact{proto->econ_proto->width, 3, intensity};
        return BldgProtoRef(proto);
    };
    const BldgProtoRef kinds[] = {p("house"),
                                  p("shop"),
                                  p("block"),
                                  emitting("house", "chimney", 5),
                                  emitting("block", "plant", 1),
                                  emitting("shop", "idle", 0)};
    std::mt19937 rng(5);
    for (int run = 0; run < 10; ++run) {
        BuildingSet real(protos->find("nothing.bldg.json"));
        for (int step = 0; step < 150; ++step) {
            const TilePos t{static_cast<int>(rng() % 8), static_cast<int>(rng() % 8)};
            if (rng() % 4 == 0) {
                real.forget(t);
            } else {
                real.place_new(kinds[rng() % std::size(kinds)], t, 0, rng() % 2 == 0, 0);
            }
            // Origins lie in 0..7 and the widest footprint reaches 9, so the window from −1 to 10
            // also checks tiles that never hold anything.
            for (int y = -1; y <= 10; ++y) {
                for (int x = -1; x <= 10; ++x) {
                    const PlacedBuilding* b = real.find({x, y});
                    ASSERT_EQ(real.influence_source_at({x, y}), b != nullptr && emits_influence(*b->proto))
                        << "run " << run << " step " << step << " tile " << x << "," << y;
                }
            }
        }
    }
}

} // namespace
} // namespace quarvane::front_state
