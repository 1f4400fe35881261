/*
 * Tests snapshot_front_data and load_save, along with sim_save_data_clone and new_world_seed. A
 * snapshot for a save leaves out the multiplayer-only overlays, and one for a joining player
 * includes them. build_city makes a world that fills every kind of snapshot data, and
 * expect_same_world compares two snapshots regardless of list order. Further tests cover a round
 * trip into a fresh front state, the fixed order of edits a replay sends, upkeep and balance from
 * a load that sends nothing, and skipping unknown prototypes. A saved subway under an underground
 * building is dropped.
 */
#include "tests/front_state/front_harness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

namespace quarvane::front_state {
namespace {

using testing::Harness;
using ::testing::HasSubstr;
using V = std::vector<std::string>;

using Entry = std::tuple<TilePos, std::uint8_t, std::string>;

template <class T>
std::vector<T> sorted(std::vector<T> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// Reduces each saved entry to tile, rotation and prototype name, then sorts, so building lists
// compare by content.
std::vector<Entry> entries(const std::vector<SaveBuildingEntry>& list) {
    std::vector<Entry> out;
    for (const auto& e : list)
        out.emplace_back(e.tile(), e.rotation(), e.proto_name());
    return sorted(std::move(out));
}

// Compares two snapshots as sets: the lists come in hash-table order.
void expect_same_world(const FrontData& a, const FrontData& b) {
    EXPECT_EQ(sorted(a.zones), sorted(b.zones));
    EXPECT_EQ(entries(a.player_placed_buildings), entries(b.player_placed_buildings));
    EXPECT_EQ(entries(a.sim_placed_buildings), entries(b.sim_placed_buildings));
    // Sizes are asserted first so a missing utility key fails before the per-key comparison.
    ASSERT_EQ(a.conduits.size(), b.conduits.size());
    for (const auto& [util, tiles] : a.conduits)
        EXPECT_EQ(sorted(tiles), sorted(b.conduits.at(util)));
    EXPECT_EQ(sorted(a.subway_tiles), sorted(b.subway_tiles));
    EXPECT_EQ(a.treasury_balance, b.treasury_balance);
    EXPECT_EQ(a.seed, b.seed);
    // Overlays are compared only when both snapshots carry them, after asserting that they agree
    // on presence.
    ASSERT_EQ(a.multiplayer_only.has_value(), b.multiplayer_only.has_value());
    if (!a.multiplayer_only) return;
    const MultiplayerOnlyFrontData& m = *a.multiplayer_only;
    const MultiplayerOnlyFrontData& n = *b.multiplayer_only;
    EXPECT_EQ(m.time_scale, n.time_scale);
    EXPECT_EQ(m.visual_util_networks, n.visual_util_networks);
    EXPECT_EQ(sorted(m.any_car_presence), sorted(n.any_car_presence));
    EXPECT_EQ(sorted(m.abandonment), sorted(n.abandonment));
    // Each VisualTraffic is reduced to a sortable tuple of its three intensities before comparing.
    auto traffic = [](std::vector<std::pair<TilePos, VisualTraffic>> t) {
        std::vector<std::tuple<TilePos, int, int, int>> out;
        for (auto& [tile, v] : t)
            out.emplace_back(tile, v.total_volume_intensity, v.bus_only_intensity, v.truck_only_intensity);
        return sorted(std::move(out));
    };
    EXPECT_EQ(traffic(m.traffic), traffic(n.traffic));
    EXPECT_EQ(sorted(m.pollution), sorted(n.pollution));
    EXPECT_EQ(sorted(m.fire_safety), sorted(n.fire_safety));
    EXPECT_EQ(sorted(m.healthcare), sorted(n.healthcare));
    EXPECT_EQ(sorted(m.crime_safety), sorted(n.crime_safety));
    EXPECT_EQ(sorted(m.education), sorted(n.education));
}

// A city built from edits and drained simulation outputs, with every overlay kind.
void build_city(Harness& h) {
    FrontState& f = *h.front;
    // This time scale shows up as 3 in a join snapshot's multiplayer data.
    f.set_time_scale(3, true);
    f.zone_change(0, 0, ZoneType::Residential, true);
    f.zone_change(0, 1, ZoneType::Commercial, true);
    f.zone_change(9, 9, ZoneType::Industrial, true);
    // With rotation 1, the pump's own conduit is saved as a water conduit at (22,20).
    f.place_building(h.proto("pump"), 20, 20, 1, true, true);
    f.place_building(h.proto("shop"), 30, 30, 0, true, true);
    f.place_conduit(UtilId::Sewer, 5, 5, true);
    f.place_conduit(UtilId::Power, 5, 5, true);
    f.place_subway(7, 7, true);
    f.place_subway(7, 8, true);
    // Also lands on the player's pump tile, so both sets hold a building at (20,20).
    h.sim_places("pump", {20, 20});
    h.sim_places("house", {0, 0});
    h.sim_places("block", {40, 40});
    h.sim_places("house", {41, 41}); // leaves eight fillers
    h.sim_places("shop", {50, 50});
    // Both abandoned tiles appear in the join snapshot's abandonment list.
    h.output(SimOutputMsg::AbandonState{{50, 50}, true});
    h.output(SimOutputMsg::AbandonState{{0, 0}, true});
    h.output(SimOutputMsg::LoadDone{});
    using I = InfoUpdate;
    h.info(I::Traffic{{1, 1}, 9, 1, 2, false});
    h.info(I::AnyCarPresence{{1, 1}, true});
    h.info(testing::influence<I::Pollution>({2, 2}, 4));
    h.info(testing::influence<I::FireSafety>({2, 2}, 5));
    h.info(testing::influence<I::Healthcare>({2, 3}, 6));
    h.info(testing::influence<I::CrimeSafety>({2, 4}, -7));
    h.info(testing::influence<I::Education>({2, 5}, 8));
    // Power gets a member together with totals, while water network 3 gets a member with no
    // totals.
    h.info(I::UtilNetworkAt{{5, 5}, UtilId::Power, 1});
    h.info(I::UtilNetworkUpdate{UtilId::Power, 1, 50, 20});
    h.info(I::UtilNetworkAt{{6, 6}, UtilId::Water, 3});
    f.drain_sim_messages();
    // The harness balance starts at 100000, so the save expects 98766.
    f.deduct_cash(1234);
}

TEST(Snapshot, WithoutOverlaysForSavesWithThemForJoiningPlayers) {
    Harness h;
    build_city(h);
    const FrontState& f = *h.front;

    const FrontData save = f.snapshot_front_data(false);
    EXPECT_FALSE(save.multiplayer_only);
    EXPECT_EQ(save.treasury_balance, 100000 - 1234);
    EXPECT_EQ(save.seed, f.seed());
    // Three conduit keys, one per utility, even in an empty world.
    EXPECT_EQ(save.conduits.size(), 3u);
    EXPECT_EQ(sorted(save.conduits.at(UtilId::Water)), (std::vector<TilePos>{{22, 20}}));
    EXPECT_EQ(entries(save.player_placed_buildings),
              (std::vector<Entry>{{{20, 20}, 1, "pump"}, {{30, 30}, 0, "shop"}}));
    // Counted as pump and house at (0,0), the block's eight fillers, the house at (41,41) and the
    // shop: 12 in all.
    EXPECT_EQ(save.sim_placed_buildings.size(), 2 + 8 + 1 + 1u);
    for (const auto& e : save.sim_placed_buildings) {
        EXPECT_TRUE(std::holds_alternative<SaveBuildingEntry::WithRotation>(e.value))
            << "always with rotation";
    }

    // Only a join snapshot carries the time scale, abandonment and every utility's network table.
    const FrontData join = f.snapshot_front_data(true);
    ASSERT_TRUE(join.multiplayer_only);
    EXPECT_EQ(join.multiplayer_only->time_scale, 3);
    EXPECT_EQ(sorted(join.multiplayer_only->abandonment), (std::vector<TilePos>{{0, 0}, {50, 50}}));
    EXPECT_EQ(join.multiplayer_only->visual_util_networks.size(), 3u);
    EXPECT_EQ(join.multiplayer_only->visual_util_networks.at(UtilId::Water).by_tile.size(), 1u);

    Harness empty;
    const FrontData nothing = empty.front->snapshot_front_data(true);
    EXPECT_TRUE(nothing.zones.empty());
    EXPECT_EQ(nothing.conduits.size(), 3u) << "one key per utility, even when empty";
    EXPECT_EQ(nothing.multiplayer_only->visual_util_networks.size(), 3u);
}

TEST(Snapshot, RoundTripsThroughALoadIntoAFreshFrontState) {
    for (bool with_overlays : {false, true}) {
        SCOPED_TRACE(with_overlays);
        Harness h;
        build_city(h);
        const FrontData before = h.front->snapshot_front_data(with_overlays);

        Harness fresh;
        // The second and third arguments decide whether the fresh front state takes the saved seed
        // and whether it sends the world as edits.
        fresh.front->load_save(h.front->snapshot_front_data(with_overlays), true, true);
        // The Load message goes out after the replayed edits, so it is last in sent.
        fresh.front->send_control(sim_save_data_clone(before));
        expect_same_world(before, fresh.front->snapshot_front_data(with_overlays));
        EXPECT_EQ(fresh.front->conduit_upkeep(), h.front->conduit_upkeep());
        EXPECT_EQ(fresh.front->subway_upkeep(), h.front->subway_upkeep());
        EXPECT_EQ(fresh.front->expenses(), h.front->expenses());
        if (with_overlays) {
            // Abandonment arrives only in the multiplayer part, so revenues can match only with
            // overlays.
            EXPECT_EQ(fresh.front->revenues(), h.front->revenues())
                << "the received abandonment's tax is recomputed";
        }
        EXPECT_FALSE(fresh.front->loaded()) << "loaded waits for the simulation's LoadDone";
        const V sent = fresh.sent();
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back(), "Load(seed 6, 12 buildings)");
    }
}

TEST(Snapshot, ReplaySendsTheWorldAsEditsInItsFixedOrder) {
    Harness h;
    FrontState& f = *h.front;
    f.set_time_scale(10, false);
    f.zone_change(0, 0, ZoneType::Residential, false);
    f.place_building(h.proto("pump"), 20, 20, 0, true, false);
    f.place_subway(7, 7, false);
    h.sim_places("house", {3, 3});
    f.drain_sim_messages();
    const FrontData data = f.snapshot_front_data(true);

    Harness fresh;
    // Keeps the fresh front state's own seed but replays every edit.
    fresh.front->load_save(data, false, true);
    fresh.front->send_control(sim_save_data_clone(data));
    // The order is conduits, zones, zone clears for each of the pump's 2x2 tiles, buildings,
    // subways, time scale, and then Load.
    EXPECT_EQ(fresh.sent(),
              (V{"PlaceConduit(0, 20,20)", "PlaceConduit(2, 20,20)", "ZoneChange(0,0, 0)",
                 "ZoneChange(20,20, none)", "ZoneChange(20,21, none)", "ZoneChange(21,20, none)",
                 "ZoneChange(21,21, none)", "PlaceBuilding(pump, 20,20, r0, uc0)", "PlaceSubway(7,7)",
                 "SetTimeScale(10)", "Load(seed 6, 1 buildings)"}))
        << "the building's own conduits exist already and are not sent again";
    EXPECT_NE(fresh.front->seed(), data.seed) << "take_seed false keeps the fresh seed (2^-48 to fail)";
    // Neither the player's pump nor the simulation's house has a construction start after loading.
    EXPECT_EQ(fresh.front->city().player_placed.construction_start({20, 20}), std::nullopt);
    EXPECT_EQ(fresh.front->building_at(3, 3)->construction_started, std::nullopt);
}

TEST(Snapshot, LoadWithoutSendingStillAddsUpkeep) {
    Harness h;
    FrontData data;
    data.conduits[UtilId::Power] = {{1, 1}, {1, 2}, {1, 1}};
    data.subway_tiles = {{4, 4}};
    data.treasury_balance = -250;
    // Load without sending: nothing is sent, yet upkeep and balance are still taken from the data.
    h.front->load_save(std::move(data), true, false);
    EXPECT_TRUE(h.sent().empty());
    EXPECT_EQ(h.front->conduit_upkeep(), 10);
    EXPECT_EQ(h.front->subway_upkeep(), 7);
    EXPECT_EQ(h.front->treasury_balance(), -250);
    EXPECT_TRUE(h.front->seed().empty()) << "the loaded world's seed, whatever its length";
    // Setting the balance this way raises no event.
    EXPECT_TRUE(h.received_events().empty()) << "setting the balance raises no event";
}

TEST(Snapshot, UnknownPrototypesAreSkippedWithOneLineEachAndTheRestLoads) {
    Harness h;
    FrontData data;
    data.player_placed_buildings = {
        SaveBuildingEntry{SaveBuildingEntry::NoRotation{{0, 0}, "gone.bldg.json"}},
        SaveBuildingEntry{SaveBuildingEntry::NoRotation{{5, 5}, "shop"}},
    };
    data.sim_placed_buildings = {
        SaveBuildingEntry{SaveBuildingEntry::WithRotation{{9, 9}, 2, "lost.bldg.json"}},
        SaveBuildingEntry{SaveBuildingEntry::WithRotation{{8, 8}, 2, "house"}},
    };
    data.subway_tiles = {{5, 5}, {6, 6}};
    ::testing::internal::CaptureStdout();
    // Each unknown prototype prints one line, and the remaining entries still load.
    h.front->load_save(std::move(data), true, false);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "(Front State) Skipping placement of player-placed unknown 'gone.bldg.json' from save file.\n"
              "(Front State) Skipping placement of sim-placed unknown 'lost.bldg.json' from save file.\n");
    auto shop = h.front->building_at(5, 5);
    ASSERT_TRUE(shop);
    // A NoRotation entry loads with rotation 0, and a WithRotation entry keeps its saved value.
    EXPECT_EQ(shop->building->rotation, 0) << "an entry without rotation loads with rotation 0";
    EXPECT_EQ(h.front->building_at(8, 8)->building->rotation, 2);
    EXPECT_EQ(h.front->subway_tiles().size(), 2u);
}

TEST(Snapshot, ASavedSubwayUnderAnUndergroundBuildingIsDropped) {
    Harness h;
    FrontData data;
    data.sim_placed_buildings = {SaveBuildingEntry{SaveBuildingEntry::NoRotation{{1, 1}, "station"}}};
    data.subway_tiles = {{1, 1}, {2, 2}};
    // The station at (1,1) is underground, so only the subway at (2,2) is sent.
    h.front->load_save(std::move(data), true, true);
    EXPECT_EQ(h.sent(), (V{"PlaceSubway(2,2)"}));
}

TEST(Snapshot, SimSaveDataCopiesSeedAndSimulationBuildings) {
    FrontData data;
    data.seed = {1, 2, 3};
    data.sim_placed_buildings = {SaveBuildingEntry{SaveBuildingEntry::NoRotation{{1, 1}, "house"}}};
    data.player_placed_buildings = data.sim_placed_buildings;
    // Copies only the seed and the simulation's buildings, leaving out the player's.
    const SimControlMsg::Load load = sim_save_data_clone(data);
    EXPECT_EQ(load.world_seed, data.seed);
    EXPECT_EQ(entries(load.data.sim_placed_buildings), entries(data.sim_placed_buildings));
}

TEST(Snapshot, NewWorldSeedsAreSixRandomBytes) {
    const auto a = new_world_seed();
    EXPECT_EQ(a.size(), 6u);
    // Two calls in a row give different seeds.
    EXPECT_NE(a, new_world_seed());
}

} // namespace
} // namespace quarvane::front_state
