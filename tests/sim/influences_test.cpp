/*
 * Checks influence layers held by AoeUniverse. A stamp adds a falloff around a square footprint,
 * reports every tile it writes to the sink in the order it returns them, and sums into entries
 * that disappear when they return to zero. reqs_met compares a tile's layers with a building's
 * limits. stamp_building hands one change per layer to apply_influence_change, which starts
 * abandonments or queues rechecks through the Hooks fake.
 */
#include <gtest/gtest.h>

#include <map>
#include <unordered_map>
#include <vector>

#include "core/base/broken_invariant.h"
#include "core/sim/influence_change.h"
#include "core/sim/influences.h"

namespace quarvane::sim {
namespace {

// Collects every update the universe emits. The sink captures this, so each test declares Sent
// before the universe that holds the sink.
struct Sent {
    std::vector<InfluenceUpdate> updates;
    InfluenceSink sink() {
        return [this](const InfluenceUpdate& u) { updates.push_back(u); };
    }
};

// Every alternative of InfluenceUpdate derives from InfluenceValue, so the visit yields the tile
// and value whatever the kind.
InfluenceValue value_of(const InfluenceUpdate& u) {
    return std::visit([](const auto& v) { return static_cast<const InfluenceValue&>(v); }, u);
}

// The cases fit (R² - D) * I / R², where D is the squared distance to the square. For example,
// (12, 11) has D = 4 + 1 = 5, giving (9 - 5) * 90 / 9 = 40. Only tiles with D < R² are written:
// five rows of five here, 25 tiles.
TEST(InfluenceStamp, FallsOffWithTheSquareOfTheDistance) {
    Sent sent;
    AoeUniverse u(sent.sink());
    auto& layer = u.layer(InfluenceKind::fire_safety);
    auto written = layer.stamp({10, 10}, 1, 3, 90);
    EXPECT_EQ(written.size(), 25u);
    EXPECT_EQ(written.front(), (TilePos{8, 8})); // rows first, from -r; row -3 has nothing in range
    struct Case {
        TilePos tile;
        std::int32_t value;
    };
    const Case cases[] = {{{10, 10}, 90}, {{11, 10}, 80}, {{12, 11}, 40}, {{13, 10}, 0},
                          {{10, 13}, 0},  {{12, 12}, 10}, {{8, 9}, 40},   {{7, 10}, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(layer.value_at(c.tile), c.value) << c.tile.x << "," << c.tile.y;
    }
    ASSERT_EQ(sent.updates.size(), 25u);
    EXPECT_TRUE(std::holds_alternative<FireSafety>(sent.updates[0]));
    for (std::size_t i = 0; i < written.size(); ++i) {
        EXPECT_EQ(value_of(sent.updates[i]).tile, written[i]);
    }
}

TEST(InfluenceStamp, EdgeOfTheRadius) {
    struct Case {
        std::int32_t w, r, intensity;
        TilePos probe; // relative to a stamp at (0, 0)
        std::int32_t expected;
        std::size_t written;
    };
    // The first two cases show that with R = 1 nothing outside the square is written, since every
    // neighbour has D >= 1.
    const Case cases[] = {
        {2, 1, 10, {0, 0}, 10, 4},  // only the square: every neighbour has D = 1 = R
        {2, 1, 10, {2, 0}, 0, 4},   //
        {1, 2, 7, {1, 0}, 5, 9},    // (4 - 1) * 7 / 4
        {1, 2, -7, {1, 0}, -5, 9},  // truncation toward zero
        {1, 2, 7, {1, 1}, 3, 9},    // (4 - 2) * 7 / 4
        {1, 0, 50, {0, 0}, 0, 0},   // radius 0 writes nothing
        {3, 2, 8, {3, 1}, 6, 25},   // next to a 3-wide square: (4 - 1) * 8 / 4
        {3, 2, 8, {4, 1}, 0, 25},   // two tiles away: D = R
        {3, 2, 8, {-1, -1}, 4, 25}, // diagonal corner: (4 - 2) * 8 / 4
        {1, -3, 9, {0, 0}, 0, 0},   // a negative radius covers nothing around a 1-wide square
    };
    for (const Case& c : cases) {
        Sent sent;
        AoeUniverse u(sent.sink());
        auto& layer = u.layer(InfluenceKind::healthcare);
        auto written = layer.stamp({0, 0}, c.w, c.r, c.intensity);
        EXPECT_EQ(layer.value_at(c.probe), c.expected) << c.w << " " << c.r << " " << c.intensity;
        EXPECT_EQ(written.size(), c.written) << c.w << " " << c.r;
    }
}

// Each positive stamp is undone by the same stamp negated, in a different order. The sums come
// back to zero and no entry is kept, yet the last report still states the zero.
TEST(InfluenceStamp, ReturningToZeroDropsTheEntryAndReportsZero) {
    Sent sent;
    AoeUniverse u(sent.sink());
    auto& layer = u.layer(InfluenceKind::pollution);
    layer.stamp({0, 0}, 2, 4, 33);
    layer.stamp({1, 1}, 1, 3, -20);
    layer.stamp({0, 0}, 2, 4, -33);
    layer.stamp({1, 1}, 1, 3, 20);
    EXPECT_EQ(layer.entry_count(), 0u);
    EXPECT_EQ(value_of(sent.updates.back()).value, 0);
}

// A zero-intensity stamp still writes and reports all 9 tiles in range, each at its current value,
// which stays 12 at the centre.
TEST(InfluenceStamp, ZeroIntensityWritesAndReportsEveryTileUnchanged) {
    Sent sent;
    AoeUniverse u(sent.sink());
    auto& layer = u.layer(InfluenceKind::education);
    layer.stamp({0, 0}, 1, 2, 12);
    sent.updates.clear();
    auto written = layer.stamp({0, 0}, 1, 2, 0);
    EXPECT_EQ(written.size(), 9u);
    ASSERT_EQ(sent.updates.size(), 9u);
    for (std::size_t i = 0; i < written.size(); ++i) {
        EXPECT_EQ(value_of(sent.updates[i]).value, layer.value_at(written[i]));
    }
    EXPECT_EQ(layer.value_at({0, 0}), 12);
}

TEST(InfluenceStamp, OverflowingProductsWrapAndStillCancel) {
    Sent sent;
    AoeUniverse u(sent.sink());
    auto& layer = u.layer(InfluenceKind::crime_safety);
    // (9 - 1) * INT32_MAX overflows 32 bits: the product wraps to -8, so the neighbour gets 0.
    layer.stamp({0, 0}, 1, 3, INT32_MAX);
    // The same wrapped product of the centre tile, divided by R² = 9.
    EXPECT_EQ(layer.value_at({0, 0}),
              static_cast<std::int32_t>(static_cast<std::uint32_t>(9u * INT32_MAX)) / 9);
    EXPECT_EQ(layer.value_at({1, 0}),
              static_cast<std::int32_t>(static_cast<std::uint32_t>(8u * INT32_MAX)) / 9);
    // Sums wrap as well.
    layer.stamp({0, 0}, 1, 1, INT32_MAX);
    // Two stamps of INT32_MAX wrap the sum. Taking both away with -INT32_MAX, and then the first
    // stamp with R = 3, cancels every tile exactly, because each stamp's wrapped value is added
    // and subtracted the same way.
    layer.stamp({0, 0}, 1, 1, INT32_MAX);
    layer.stamp({0, 0}, 1, 1, -INT32_MAX);
    layer.stamp({0, 0}, 1, 1, -INT32_MAX);
    layer.stamp({0, 0}, 1, 3, -INT32_MAX);
    EXPECT_EQ(layer.entry_count(), 0u);
    // INT32_MIN on a square tile: g = INT32_MIN * R / R in wrapping arithmetic.
    layer.stamp({5, 5}, 1, 1, INT32_MIN);
    // With R = 1, R² is 1, so the product neither shrinks nor grows and the tile holds INT32_MIN
    // itself.
    EXPECT_EQ(layer.value_at({5, 5}), INT32_MIN);
}

TEST(InfluenceStamp, TilesNearTheEndsOfTheRangeWrap) {
    Sent sent;
    AoeUniverse u(sent.sink());
    auto& layer = u.layer(InfluenceKind::pollution);
    auto written = layer.stamp({INT32_MAX, INT32_MIN}, 1, 2, 40);
    // Tile coordinates wrap as well. A stamp at a corner of the range still covers all 9 tiles,
    // with D = 1 giving (4 - 1) * 40 / 4 = 30 on the far side.
    EXPECT_EQ(written.size(), 9u);
    EXPECT_EQ(layer.value_at({INT32_MIN, INT32_MIN}), 30); // one step right of INT32_MAX
    EXPECT_EQ(layer.value_at({INT32_MAX, INT32_MAX}), 30); // one step up from INT32_MIN
}

TEST(InfluenceStamp, OversizedImpactsAreRefused) {
    Sent sent;
    AoeUniverse u(sent.sink());
    // A radius of 65536 or a width of 100000 throws BrokenInvariant before anything is reported.
    EXPECT_THROW(u.layer(InfluenceKind::pollution).stamp({0, 0}, 1, 65536, 1), BrokenInvariant);
    EXPECT_THROW(u.layer(InfluenceKind::pollution).stamp({0, 0}, 100000, 1, 1), BrokenInvariant);
    EXPECT_TRUE(sent.updates.empty());
}

TEST(InfluenceReqs, PollutionCeilingAndSafetyFloors) {
    Sent sent;
    AoeUniverse u(sent.sink());
    InfluenceLimits clean;
    clean.max_pollution = 0;
    // The pollution ceiling is inclusive: a value of 0 meets max_pollution 0, while 1 fails it.
    EXPECT_TRUE(u.reqs_met(clean, {0, 0}));
    u.layer(InfluenceKind::pollution).stamp({0, 0}, 1, 1, 1);
    EXPECT_FALSE(u.reqs_met(clean, {0, 0}));
    EXPECT_TRUE(u.reqs_met(InfluenceLimits{}, {0, 0})); // defaults: always met

    InfluenceLimits needs_care;
    needs_care.min_healthcare = 5;
    EXPECT_FALSE(u.reqs_met(needs_care, {3, 3}));
    u.layer(InfluenceKind::healthcare).stamp({3, 3}, 1, 1, 5);
    // The healthcare floor is inclusive: a stamp of intensity 5 at the tile itself gives exactly
    // 5, which meets min_healthcare 5.
    EXPECT_TRUE(u.reqs_met(needs_care, {3, 3}));

    InfluenceLimits needs_fire;
    needs_fire.min_fire_safety = 1;
    EXPECT_FALSE(u.reqs_met(needs_fire, {3, 3}));
    // Crime safety and education are not tested.
    InfluenceLimits other;
    other.min_crime_safety = 100;
    other.min_education = 100;
    EXPECT_TRUE(u.reqs_met(other, {3, 3}));
}

// A fake of both interfaces. Every tile of a building maps to a record carrying its anchor.
// start_abandonment marks all tiles of that anchor, so the building's other tiles are then seen as
// already abandoning.
struct Hooks final : InfluenceChangeHooks, RecheckContext {
    std::unordered_map<TilePos, InfluencedBuilding> buildings;
    std::vector<TilePos> abandoned;
    std::vector<TilePos> rechecked;

    std::optional<InfluencedBuilding> building_at(TilePos t) const override {
        auto it = buildings.find(t);
        return it == buildings.end() ? std::nullopt : std::optional(it->second);
    }
    void start_abandonment(TilePos anchor) override {
        abandoned.push_back(anchor);
        for (auto& [t, b] : buildings) {
            if (b.anchor == anchor) {
                b.abandoning = true;
            }
        }
    }
    void queue_rechecks(TilePos t) override { rechecked.push_back(t); }
};

TEST(InfluenceChange, PlacingAPolluterHurtsAndRemovingItHelps) {
    Sent sent;
    AoeUniverse u(sent.sink());
    Hooks hooks;
    InfluenceLimits clean;
    clean.max_pollution = 10;
    // A 2x2 house at (3, 0) that tolerates pollution up to 10.
    for (TilePos t : {TilePos{3, 0}, TilePos{4, 0}, TilePos{3, 1}, TilePos{4, 1}}) {
        // All four tiles share anchor (3, 0). The hooks therefore see one building.
        hooks.buildings[t] = InfluencedBuilding{{3, 0}, false, clean};
    }
    InfluenceImpacts factory;
    factory[static_cast<std::size_t>(InfluenceKind::pollution)] = InfluenceImpact{1, 5, 40};
    factory[static_cast<std::size_t>(InfluenceKind::fire_safety)] = InfluenceImpact{1, 2, 0};

    std::vector<InfluenceChange> changes;
    // false places the building. The second stamp_building below passes true to remove it, which
    // stamps the negated impacts.
    u.stamp_building({0, 0}, factory, false, [&](const InfluenceChange& c) {
        changes.push_back(c);
        apply_influence_change(c, u, hooks, hooks);
    });
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].kind, InfluenceKind::pollution);
    EXPECT_FALSE(changes[0].retry_growth);
    EXPECT_FALSE(changes[1].retry_growth); // intensity 0 counts as harmful
    // (25 - 9) * 40 / 25 = 25 at the house's anchor: over its limit; abandoned once for four tiles.
    EXPECT_EQ(u.layer(InfluenceKind::pollution).value_at({3, 0}), 25);
    EXPECT_EQ(hooks.abandoned, (std::vector<TilePos>{{3, 0}}));
    EXPECT_TRUE(hooks.rechecked.empty());

    changes.clear();
    u.stamp_building({0, 0}, factory, true, [&](const InfluenceChange& c) {
        changes.push_back(c);
        apply_influence_change(c, u, hooks, hooks);
    });
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_TRUE(changes[0].retry_growth);
    EXPECT_FALSE(changes[1].retry_growth);
    // Removing the polluter lowers pollution, so that change retries growth. Exactly the tiles it
    // touched are queued for rechecks, and the removal leaves no pollution entry.
    EXPECT_EQ(hooks.rechecked, changes[0].tiles);
    EXPECT_EQ(u.layer(InfluenceKind::pollution).entry_count(), 0u);
}

TEST(InfluenceChange, EachLayerIsJudgedBeforeTheNextIsStamped) {
    Sent sent;
    AoeUniverse u(sent.sink());
    Hooks hooks;
    InfluenceLimits limits;
    limits.min_fire_safety = 1;
    hooks.buildings[{0, 0}] = InfluencedBuilding{{0, 0}, false, limits};
    // A building that pollutes a little (harmful) and brings fire safety (helpful): when the pollution
    // change is judged the fire station is not yet there, so the neighbour starts abandoning.
    InfluenceImpacts both;
    // Width 1 and radius 1 reach only the building's own tile, (0, 0).
    both[static_cast<std::size_t>(InfluenceKind::pollution)] = InfluenceImpact{1, 1, 1};
    both[static_cast<std::size_t>(InfluenceKind::fire_safety)] = InfluenceImpact{1, 1, 5};
    u.stamp_building({0, 0}, both, false,
                     [&](const InfluenceChange& c) { apply_influence_change(c, u, hooks, hooks); });
    // The pollution change is judged before fire safety is stamped. The building starts abandoning
    // on it, while fire safety is still 0, below its floor of 1.
    EXPECT_EQ(hooks.abandoned, (std::vector<TilePos>{{0, 0}}));
    // The fire safety change that follows is helpful and queues a recheck of the same tile.
    EXPECT_EQ(hooks.rechecked, (std::vector<TilePos>{{0, 0}}));
}

} // namespace
} // namespace quarvane::sim
