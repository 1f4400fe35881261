/*
 * Tests for lot rotation, placement on the aboveground and underground layers, usage counting,
 * overflow checks, traffic figures and tile lookups in TransitWorld. Each test makes its own
 * RecordingWorld, places lots through it and records or stores paths. It then reads the usage, the
 * derived figures and the updates the world emitted. Counter overflow must throw BrokenInvariant
 * before anything changes, and can_record must predict that throw without changing anything
 * itself. The last test runs a seeded random series of placements, removals and path changes.
 * After each step it checks that every tile lookup still agrees with the lots and the usage.
 */
#include "core/base/broken_invariant.h"
#include "core/base/tile_offset.h"
#include "core/transit/transit_world.h"

#include "transit_test_util.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <utility>
#include <vector>

namespace quarvane {
namespace {

using test::M;
using test::path_of;
using test::RecordingWorld;

TEST(PlacedLot, RotationMapsWorldTilesToLotTiles) {
    // A 2 x 3 lot whose tile k is told apart by its walking time.
    std::vector<TransitLotThru> layers;
    auto proto = std::make_shared<TransitLotProto>();
    proto->footprint = {2, 3};
    // Tiles are stored row by row, so tile k sits at column k % 2 and row k / 2, and its walking
    // time is k.
    for (uint16_t k = 0; k < 6; ++k) {
        TransitTileProto t;
        t.thru[M::GroundWalk] = TransitTileModeProto{{true, true, true, true}, k, std::nullopt};
        proto->tiles.push_back(std::make_shared<const TransitTileProto>(t));
    }
    struct Case {
        uint8_t rotation;
        int32_t dx, dy;
        uint16_t lot_index;
    };
    // With W = 2 and H = 3, rotation 2 shows lot tile (W - 1 - dx, H - 1 - dy), and rotation 3
    // shows (W - 1 - dy, dx). For example, at rotation 3 the world offset (2, 1) shows lot tile
    // (0, 2), which is tile 4.
    const std::vector<Case> cases{
        {0, 0, 0, 0},
        {0, 1, 0, 1},
        {0, 0, 2, 4},
        {0, 1, 2, 5},
        // Rotation 1 covers 3 columns and 2 rows: (dx, dy) shows (dy, H - 1 - dx).
        {1, 0, 0, 4},
        {1, 2, 0, 0},
        {1, 0, 1, 5},
        {1, 2, 1, 1},
        {2, 0, 0, 5},
        {2, 1, 2, 0},
        {3, 0, 0, 1},
        {3, 2, 1, 4},
        {3, 0, 1, 0},
    };
    for (const auto& c : cases) {
        PlacedLot lot{proto, TilePos{100, -50}, c.rotation};
        EXPECT_EQ(lot.tile_at(100 + c.dx, -50 + c.dy).thru.at(M::GroundWalk).time_cost, c.lot_index)
            << "rotation " << int{c.rotation} << " at " << c.dx << "," << c.dy;
    }
    PlacedLot rotated{proto, TilePos{0, 0}, 1};
    EXPECT_EQ(rotated.extent(), (std::pair<int32_t, int32_t>{3, 2}));
    // Both probes fall outside the rotated 3 x 2 extent: one past the last row, the other to the
    // left of the origin.
    EXPECT_THROW(rotated.tile_at(0, 5), BrokenInvariant);
    EXPECT_THROW(rotated.tile_at(-40, 0), BrokenInvariant);
    // Rotation 1 turns the lot's left side to face world up.
    EXPECT_EQ(lot_side(1, 1), 0u);
    EXPECT_EQ(lot_side(0, 3), 1u);
}

// The free tile below ground has no modes and no name: every new world reports it, as the lot it is.
TEST(TransitWorld, ANewWorldReportsItsFreeUndergroundLotUnderNoName) {
    // Building the world prints exactly this line for its free underground lot, and nothing else.
    testing::internal::CaptureStdout();
    RecordingWorld r;
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Building with name None has nothing aboveground or underground\n");
    EXPECT_TRUE(r.world.underground_layer().tile_at(0, 0).tile->thru.empty());
}

TEST(TransitWorld, FreeTilesAndOverlappingLots) {
    RecordingWorld r;
    const auto& above = r.world.aboveground_layer();
    const TransitTileProto& free_above = *above.tile_at(7, 7).tile;
    // The free aboveground tile still allows walking and pushcarts, at the costs given here, while
    // the free underground tile allows nothing.
    EXPECT_EQ(free_above.thru.at(M::GroundWalk).time_cost, 3300);
    EXPECT_EQ(free_above.thru.at(M::GroundPushcart).time_cost, 9900);
    EXPECT_TRUE(r.world.underground_layer().tile_at(7, 7).tile->thru.empty());

    // A 2 x 2 footprint needs a 5 x 5 grid of characters, one more than twice each side.
    auto big =
        test::lot_proto({2, 2}, {test::layer({M::GroundCar}, {" 1 1 ", "1 1 1", " 1 1 ", "1 1 1", " 1 1 "})});
    auto small = test::road_proto();
    auto first = r.place(big, 0, 0);
    auto second = r.place(small, 1, 1);
    EXPECT_EQ(above.get(0, 0), first);
    EXPECT_EQ(above.get(1, 1), second);
    EXPECT_EQ(r.world.underground_layer().get(1, 1), nullptr);
    r.world.remove_lot(*second);
    // The newer lot took over (1, 1). Once it is removed, that tile becomes free and (1, 0) keeps
    // the first lot.
    EXPECT_EQ(above.get(1, 1), nullptr); // free, not back to the older lot
    EXPECT_EQ(above.get(1, 0), first);

    // Placing announces every tile, columns outer, two updates per tile.
    RecordingWorld order;
    order.place(big, 5, 5);
    ASSERT_EQ(order.updates.size(), 8u);
    const std::vector<TilePos> expected{{5, 5}, {5, 6}, {6, 5}, {6, 6}};
    // Update 2i is tile i's traffic overlay and update 2i + 1 is its car presence, with x as the
    // outer loop.
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(std::get<TrafficOverlayUpdate>(order.updates[2 * i]).tile, expected[i]);
        EXPECT_EQ(std::get<CarPresenceUpdate>(order.updates[2 * i + 1]).tile, expected[i]);
    }
}

TEST(TransitWorld, SubwayLotsGoUnderground) {
    RecordingWorld r;
    auto rail = r.place(test::rail_proto(), 3, 3);
    auto station = r.place(test::station_proto(), 4, 3);
    // Rail-only lots occupy just the underground layer. A station with both ground and rail modes
    // occupies both layers of its tile.
    EXPECT_EQ(r.world.aboveground_layer().get(3, 3), nullptr);
    EXPECT_EQ(r.world.underground_layer().get(3, 3), rail);
    EXPECT_EQ(r.world.aboveground_layer().get(4, 3), station);
    EXPECT_EQ(r.world.underground_layer().get(4, 3), station);
}

TEST(TransitWorld, RecordPathCountsAndTakesBack) {
    RecordingWorld r;
    r.place(test::road_proto(40), 1, 0);
    const Path car = path_of({{0, 0, M::GroundCar}, {1, 0, M::GroundCar}, {2, 0, M::GroundCar}});
    r.world.record_path(car, 1);
    const TileUsage* u = r.world.usage_at(1, 0);
    ASSERT_NE(u, nullptr);
    // The middle tile is counted once for the move in and once for the move out, so its car count
    // is 2. Its group 1 count of 20 is 10 for each car step. The end tile (0, 0) is touched once.
    EXPECT_EQ(u->mode(M::GroundCar), 2);
    EXPECT_EQ(u->group(1), 20);
    EXPECT_EQ(r.world.usage_at(0, 0)->mode(M::GroundCar), 1);

    const TrafficInfo info = r.world.traffic_update(1, 0);
    EXPECT_EQ(info.car_usage, 1u);
    EXPECT_EQ(info.car_max, 4u); // limit 80 over 10, halved
    // 20 out of the limit 40 doubled to 80 is 25 percent.
    EXPECT_FLOAT_EQ(info.road_usage_percent, 25.0f);

    r.updates.clear();
    r.world.refresh_tile(1, 0);
    ASSERT_EQ(r.updates.size(), 2u);
    // 63 is a quarter of 255 rounded down, matching the 25 percent load.
    EXPECT_EQ(std::get<TrafficOverlayUpdate>(r.updates[0]),
              (TrafficOverlayUpdate{{1, 0}, uint8_t{63}, 0, 0, false}));
    EXPECT_EQ(std::get<CarPresenceUpdate>(r.updates[1]), (CarPresenceUpdate{{1, 0}, true}));

    r.world.record_path(car, -1);
    // Recording the same path with -1 brings every counter back to zero, and tiles with no usage
    // left are dropped.
    EXPECT_EQ(r.world.usage_tile_count(), 0u);

    // A change of mode alone touches only the transfer counts.
    const Path change = path_of({{4, 4, M::GroundWalk}, {4, 4, M::GroundCar}});
    r.updates.clear();
    r.world.record_path(change, 3);
    const TileUsage* t = r.world.usage_at(4, 4);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->transfers(M::GroundWalk), 3);
    EXPECT_EQ(t->transfers(M::GroundCar), 3);
    EXPECT_EQ(t->group(0), 0);
    EXPECT_EQ(r.updates.size(), 4u); // each step's tile refreshed, the same tile twice
}

TEST(TransitWorld, OverflowingCountersStopWithoutWrapping) {
    RecordingWorld r;
    // Weight 10 times the amount does not fit in 32 bits.
    EXPECT_THROW(r.world.record_path(path_of({{0, 0, M::GroundCar}, {1, 0, M::GroundCar}}), INT32_MAX / 5),
                 BrokenInvariant);
    // Two steps touching one tile add up past the 32-bit range.
    RecordingWorld s;
    // The middle tile is touched twice, and 2 times 2^30 is 2^31, one past INT32_MAX.
    EXPECT_THROW(s.world.record_path(
                     path_of({{0, 0, M::GroundWalk}, {1, 0, M::GroundWalk}, {2, 0, M::GroundWalk}}), 1 << 30),
                 BrokenInvariant);
    // Dropping a path stored with the most negative amount cannot negate it.
    RecordingWorld n;
    // Storing adds INT32_MIN, which fits. Dropping the path must subtract it, which would need
    // -INT32_MIN.
    const PathId id = n.world.store_path(path_of({{0, 0, M::GroundWalk}}), INT32_MIN);
    EXPECT_THROW(n.world.drop_path(id), BrokenInvariant);
}

// can_record foresees exactly the paths whose usage record_path refuses, and changes nothing.
TEST(TransitWorld, CanRecordForeseesEveryOverflow) {
    const Path car = path_of({{0, 0, M::GroundCar}, {1, 0, M::GroundCar}});
    const Path walk3 = path_of({{0, 0, M::GroundWalk}, {1, 0, M::GroundWalk}, {2, 0, M::GroundWalk}});
    // The mode changes twice on (4, 4), so its transfer counters take the amount twice.
    const Path changes = path_of({{4, 4, M::GroundWalk}, {4, 4, M::GroundCar}, {4, 4, M::GroundWalk}});
    const Path onward = path_of({{1, 0, M::GroundWalk}, {2, 0, M::GroundWalk}});
    const struct {
        const char* what;
        std::optional<std::pair<Path, int32_t>> before;
        Path path;
        int32_t amount;
        bool fits;
    } cases[] = {
        {"weight 10 times the amount fits", {}, car, INT32_MAX / 10, true},
        {"weight 10 times the amount does not fit", {}, car, INT32_MAX / 5, false},
        {"two steps over one tile fit", {}, walk3, 1 << 29, true},
        {"two steps over one tile add up past the range", {}, walk3, 1 << 30, false},
        {"a tile changed on twice adds up past the range", {}, changes, 1 << 30, false},
        // The middle tile holds twice INT32_MAX / 2 - 1: 3 short of the top.
        {"up to the top of what is recorded", std::pair{walk3, INT32_MAX / 2 - 1}, onward, 3, true},
        {"one past the top of what is recorded", std::pair{walk3, INT32_MAX / 2 - 1}, onward, 4, false},
        {"taking away what was recorded", std::pair{walk3, 1 << 29}, walk3, -(1 << 29), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingWorld r;
        if (c.before) r.world.record_path(c.before->first, c.before->second);
        // Every counter of every tile the paths touch.
        const auto usage = [&] {
            std::vector<int32_t> out;
            for (const Path* p : {&car, &walk3, &changes}) {
                for (const PathStep& s : p->steps) {
                    const TileUsage u =
                        r.world.usage_at(s.x, s.y) ? *r.world.usage_at(s.x, s.y) : TileUsage{};
                    out.insert(out.end(), u.per_mode.begin(), u.per_mode.end());
                    out.insert(out.end(), u.per_group.begin(), u.per_group.end());
                    out.insert(out.end(), u.per_mode_transfers.begin(), u.per_mode_transfers.end());
                }
            }
            return out;
        };
        const auto was = usage();
        // can_record must give the same answer that record_path's throw or success gives
        // afterwards, and it must leave every counter as it was.
        EXPECT_EQ(r.world.can_record(c.path, c.amount), c.fits);
        EXPECT_TRUE(usage() == was) << "can_record changed the usage";
        if (c.fits) {
            EXPECT_NO_THROW(r.world.record_path(c.path, c.amount));
        } else {
            EXPECT_THROW(r.world.record_path(c.path, c.amount), BrokenInvariant);
        }
    }
}

TEST(TransitWorld, TrafficFigures) {
    struct Case {
        const char* name;
        std::shared_ptr<const TransitLotProto> proto;
        Path path;
        int32_t amount;
        TrafficOverlayUpdate overlay;
        TrafficInfo info;
    };
    // Each case places its lot at (1, 0) (or none) and records one path. It then checks the
    // overlay and the figures on that tile.
    const std::vector<Case> cases{
        {"free tile",
         nullptr,
         path_of({{0, 0, M::GroundWalk}, {1, 0, M::GroundWalk}, {2, 0, M::GroundWalk}}),
         2,
         {{1, 0}, std::nullopt, 0, 0, false},
         {0.0f, 0, 0, 0, 0, 0, 0, 2, 0}},
        {"bus and truck on a road",
         test::road_proto(40),
         path_of(
             {{0, 0, M::GroundBus}, {1, 0, M::GroundBus}, {1, 0, M::GroundTruck}, {2, 0, M::GroundTruck}}),
         4,
         // load 4 (bus step) + 4 (truck step) = 8 of 80; bus and truck counts 4 each; the road
         // has no bus or truck lane, so no maximum for them
         {{1, 0}, uint8_t{25}, 12, 12, false},
         {10.0f, 2, 0, 2, 0, 0, 4, 0, 0}},
        {"car lane that carries nothing",
         test::road_proto(0),
         path_of({{0, 0, M::GroundCar}, {1, 0, M::GroundCar}, {2, 0, M::GroundCar}}),
         1,
         {{1, 0}, uint8_t{255}, 0, 0, false},
         {0.0f, 0, 0, 0, 0, 1, 0, 0, 0}},
        {"parking",
         test::parking_road_proto(6),
         path_of({{1, 0, M::GroundCar}, {1, 0, M::GroundWalk}}),
         3,
         {{1, 0}, uint8_t{0}, 0, 0, false},
         {50.0f, 0, 0, 0, 0, 3, 6, 0, 0}},
        {"subway",
         test::station_proto(),
         path_of({{0, 0, M::UnderRail}, {1, 0, M::UnderRail}}),
         1,
         {{1, 0}, std::nullopt, 0, 0, true},
         {0.0f, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        RecordingWorld r;
        if (c.proto) r.place(c.proto, 1, 0);
        r.world.record_path(c.path, c.amount);
        EXPECT_EQ(r.world.traffic_overlay(1, 0), c.overlay) << c.name;
        EXPECT_EQ(r.world.traffic_update(1, 0), c.info) << c.name;
    }
}

TEST(TransitWorld, ModeIntensity) {
    RecordingWorld r;
    // Ten bus steps touching (0, 0), and a hundred at (5, 5).
    r.world.record_path(path_of({{0, 0, M::GroundBus}, {0, 1, M::GroundBus}}), 10);
    r.world.record_path(path_of({{5, 5, M::GroundBus}, {5, 6, M::GroundBus}}), 100);
    struct Case {
        TilePos tile;
        TransitMode mode;
        std::optional<uint32_t> divisor;
        uint8_t expected;
    };
    // At (0, 0) the count is 10. 10 / 20 of 255 is 127.5, so 127. At (5, 5), 100 / 20 is past full
    // and stops at 255. With no divisor, with another mode or on an unused tile the result is 0. A
    // zero divisor gives 255 only where there is usage.
    for (const auto& c : std::vector<Case>{{{0, 0}, M::GroundBus, 20, 127},
                                           {{5, 5}, M::GroundBus, 20, 255},
                                           {{0, 0}, M::GroundBus, std::nullopt, 0},
                                           {{0, 0}, M::GroundTruck, 20, 0},
                                           {{9, 9}, M::GroundBus, 20, 0},
                                           {{0, 0}, M::GroundBus, 0, 255},
                                           {{9, 9}, M::GroundBus, 0, 0}}) {
        EXPECT_EQ(r.world.mode_intensity(c.tile, c.mode, c.divisor), c.expected)
            << c.tile.x << "," << c.tile.y << " divisor " << c.divisor.value_or(99);
    }
}

TEST(TransitWorld, StoreAndDropFollowTheCallingOrder) {
    RecordingWorld r;
    const PathId a = r.world.store_path(path_of({{0, 0, M::GroundWalk}, {1, 0, M::GroundWalk}}), 5);
    // x = 70 lies in chunk 1, so the two paths occupy two chunks.
    const PathId b = r.world.store_path(path_of({{70, 0, M::GroundWalk}, {71, 0, M::GroundWalk}}), 2);
    EXPECT_EQ(r.world.usage_at(0, 0)->mode(M::GroundWalk), 5);
    EXPECT_EQ(r.world.paths_by_chunk().chunk_count(), 2u);
    // Dropping returns the stored path with its amount. It also takes the usage back and empties
    // a's chunk.
    const StoredPath dropped = r.world.drop_path(a);
    EXPECT_EQ(dropped.amount, 5);
    EXPECT_EQ(r.world.usage_at(0, 0), nullptr);
    EXPECT_EQ(r.world.paths_by_chunk().chunk_count(), 1u);
    // The freed id of a is the first to be handed out again.
    EXPECT_EQ(r.world.store_path(path_of({{3, 3, M::GroundWalk}}), 1), a);
    r.world.drop_path(b);
    EXPECT_EQ(r.world.paths_storage().stored_count(), 1u);
}

} // namespace
} // namespace quarvane

namespace quarvane {
namespace {

// What tile_at must show at (x, y), from the layer's lot entries and the world's usage.
void expect_lookup_follows_entries(const TransitWorld& world, const TileMap& layer, int32_t x, int32_t y) {
    const LotTileRef got = layer.tile_at(x, y);
    ASSERT_NE(got.fast, nullptr);
    EXPECT_EQ(got.fast->proto, got.tile);
    if (PlacedLotHandle lot = layer.get(x, y)) {
        EXPECT_EQ(got.tile, &lot->tile_at(x, y)) << x << "," << y;
        EXPECT_EQ(got.rotation, lot->rotation) << x << "," << y;
        EXPECT_EQ(got.full, full_modes(*got.fast, world.usage_at(x, y))) << x << "," << y;
    } else {
        EXPECT_EQ(got.tile, &layer.default_tile()) << x << "," << y;
        EXPECT_EQ(got.rotation, 0) << x << "," << y;
        EXPECT_EQ(got.full, 0) << x << "," << y;
    }
}

TEST(TransitWorld, TileLookupsFollowPlacementRemovalAndUsage) {
    RecordingWorld r;
    const auto road = test::road_proto(4);
    const auto rail = test::rail_proto();
    const auto big =
        test::lot_proto({2, 3}, {test::layer({M::GroundCar}, gen_conn_all_open(Footprint{2, 3}), 6),
                                 test::layer({M::UnderRail}, gen_conn_all_open(Footprint{2, 3}))});
    // Probe areas across chunk borders, around the origin and at both ends of the coordinate range.
    const std::vector<TilePos> corners{
        {-66, -66}, {60, 60}, {INT32_MAX - 5, INT32_MIN}, {INT32_MIN, INT32_MAX - 5}};
    auto check_all = [&] {
        for (const TilePos& c : corners) {
            for (int32_t i = 0; i < 8; ++i) {
                for (int32_t j = 0; j < 8; ++j) {
                    int32_t x = 0;
                    int32_t y = 0;
                    const std::optional<TilePos> stepped = clipped_offset(TilePos{c.x, c.y}, i, j);
                    if (!stepped) continue;
                    x = stepped->x;
                    y = stepped->y;
                    expect_lookup_follows_entries(r.world, r.world.aboveground_layer(), x, y);
                    expect_lookup_follows_entries(r.world, r.world.underground_layer(), x, y);
                }
            }
        }
    };
    uint32_t seed = 12345;
    // A linear congruential step. The low 8 bits are dropped because the low bits of such a
    // generator repeat with short periods.
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    std::vector<PlacedLotHandle> placed;
    std::vector<PathId> paths;
    for (int step = 0; step < 300; ++step) {
        const TilePos& c = corners[next() % corners.size()];
        int32_t x = 0;
        int32_t y = 0;
        const std::optional<TilePos> stepped = clipped_offset(
            TilePos{c.x, c.y}, static_cast<int32_t>(next() % 7), static_cast<int32_t>(next() % 7));
        if (!stepped) continue;
        x = stepped->x;
        y = stepped->y;
        // The operations are drawn with these odds: 2 in 5 place a lot, 1 in 5 remove a random
        // lot, 1 in 5 store a two-step car path and 1 in 5 drop the newest path.
        switch (next() % 5) {
        case 0:
        case 1: {
            const std::array protos{road, rail, big};
            const auto& proto = protos[next() % protos.size()];
            placed.push_back(r.place(proto, x, y, static_cast<uint8_t>(next() % 4)));
            break;
        }
        case 2:
            if (!placed.empty()) {
                const size_t k = next() % placed.size();
                r.world.remove_lot(*placed[k]);
                placed.erase(placed.begin() + static_cast<std::ptrdiff_t>(k));
            }
            break;
        case 3: {
            int32_t x2 = 0;
            // The path steps one tile right, and it is skipped when x + 1 would leave the
            // coordinate range.
            const std::optional<TilePos> stepped = clipped_offset(TilePos{x, y}, 1, 0);
            if (!stepped) break;
            x2 = stepped->x;
            y = stepped->y;
            paths.push_back(r.world.store_path(path_of({{x, y, M::GroundCar}, {x2, y, M::GroundCar}}), 3));
            break;
        }
        default:
            if (!paths.empty()) {
                r.world.drop_path(paths.back());
                paths.pop_back();
            }
            break;
        }
        check_all();
        // Stops at the first failing step so that later steps do not bury the failure under
        // follow-on errors.
        if (HasFailure()) return;
    }
    // Taking everything away leaves only free tiles.
    for (const auto& lot : placed)
        r.world.remove_lot(*lot);
    for (PathId id : paths)
        r.world.drop_path(id);
    // With no lots and no paths left, every probe must show the free default tile.
    check_all();
}

} // namespace
} // namespace quarvane
