// Random placements and demolitions of square buildings of every size and rotation: after each edit
// the buildings map, the transit layer, the influence layers and the utility registrations all agree
// with the list of standing buildings.

#include "tests/sim/fake_time.h"
#include "tests/sim/sim_harness.h"

#include "core/protos/load_protos.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <map>
#include <random>
#include <set>

namespace quarvane::sim::testing {
namespace {

constexpr int kArea = 12;   // edits land in [0, kArea) on both axes
constexpr int kMargin = 20; // beyond the largest influence radius of the prototypes used

// Each tile of a building maps to the same pointer, so the set keeps each standing building once.
// The result is ordered by address, not by placement order.
std::vector<const PlacedBldg*> standing_buildings(const BuildingsMap& map) {
    std::set<const PlacedBldg*> seen;
    for (const auto& [tile, b] : map)
        seen.insert(b.get());
    return {seen.begin(), seen.end()};
}

// Every map of the control state against the list of standing buildings.
void expect_consistent(const ControlState& state, const std::string& step) {
    // The map must have an entry on every tile of each building and nothing beyond. The transit
    // and dense tile layers must mirror it. The influence layers must equal a fresh stamp of the
    // standing buildings, and each utility registration must match its building's prototype.
    const BuildingsMap& map = state.buildings().map();
    const auto standing = standing_buildings(map);
    std::size_t area = 0;
    std::size_t above_area = 0;
    for (const PlacedBldg* b : standing) {
        const auto [w, h] = b->extent();
        // Every prototype in the pool is square. The influence check below passes only
        // footprint_width, so one width must describe the whole footprint.
        ASSERT_EQ(w, h) << step << ": " << b->proto->name;
        // Each tile is checked to map back to its own building, so buildings cannot overlap. That
        // makes the summed area equal to the map's size exactly when no stray entries remain. For
        // example, a 3x3 and a 1x1 building give 10.
        area += static_cast<std::size_t>(w * h);
        for (int dy = 0; dy < h; ++dy) {
            for (int dx = 0; dx < w; ++dx) {
                const TilePos t{b->anchor.x + dx, b->anchor.y + dy};
                auto it = map.find(t);
                ASSERT_TRUE(it != map.end() && it->second.get() == b)
                    << step << ": tile " << t.x << "," << t.y << " of " << b->proto->name;
                if (b->proto->transit_proto->anything_aboveground) {
                    auto lot = ControlStateAccess::transit(state).aboveground_layer().get(t.x, t.y);
                    ASSERT_TRUE(lot && lot->origin == b->anchor && lot->rotation == b->rotation &&
                                lot->proto == b->proto->transit_proto)
                        << step << ": transit lot at " << t.x << "," << t.y;
                }
            }
        }
        // Counts only the tiles that should carry a transit lot. The layer's size is compared with
        // this count below, which catches lots left behind after a demolition.
        if (b->proto->transit_proto->anything_aboveground) above_area += static_cast<std::size_t>(w * h);
    }
    ASSERT_EQ(map.size(), area) << step << ": map entries outside every building";
    // The dense side of the map: the same building on every tile, nothing elsewhere.
    ASSERT_EQ(state.buildings().tiles().size(), map.size()) << step;
    BuildingTiles::Reader reader(state.buildings().tiles());
    for (const auto& [t, b] : map) {
        ASSERT_EQ(state.buildings().tiles().at(t), b.get())
            << step << ": building tile " << t.x << "," << t.y;
        // Buildings surveys would pass over (roads, those under construction) are marked so.
        const bool roomless = surveys_pass_over(*b, ControlStateAccess::survey_world(state).markets.len());
        ASSERT_EQ(reader.with_room_at(t), roomless ? nullptr : b.get()) << step << ": " << b->proto->name;
    }
    ASSERT_EQ(ControlStateAccess::transit(state).aboveground_layer().size(), above_area)
        << step << ": stray transit lots";

    // Influences: the sum of what the standing buildings emit, stamped afresh.
    AoeUniverse fresh([](const InfluenceUpdate&) {});
    for (const PlacedBldg* b : standing) {
        InfluenceImpacts impacts;
        // The index of each pointer here is the slot it fills in impacts. This order decides which
        // influence kind each slot holds.
        const std::optional<AoeImpact>* in[5] = {&b->proto->pollution, &b->proto->fire_safety,
                                                 &b->proto->healthcare, &b->proto->crime_safety,
                                                 &b->proto->education};
        for (int i = 0; i < 5; ++i)
            if (*in[i])
                impacts[i] = InfluenceImpact{static_cast<std::int32_t>((*in[i])->footprint_width),
                                             (*in[i])->radius, (*in[i])->intensity};
        fresh.stamp_building(b->anchor, impacts, false, [](const InfluenceChange&) {});
    }
    for (const InfluenceKind k : all_influence_kinds) {
        ASSERT_EQ(ControlStateAccess::influences(state).layer(k).entry_count(), fresh.layer(k).entry_count())
            << step;
        // Covers the edit area plus kMargin on every side: 12 + 2*20 = 52 tiles per axis, 2704
        // tiles per influence kind. Anything an anchor in the area emits lies inside.
        for (int y = -kMargin; y < kArea + kMargin; ++y)
            for (int x = -kMargin; x < kArea + kMargin; ++x)
                ASSERT_EQ(ControlStateAccess::influences(state).layer(k).value_at({x, y}),
                          fresh.layer(k).value_at({x, y}))
                    << step << ": influence " << static_cast<int>(k) << " at " << x << "," << y;
    }

    // Utilities: what is registered at each tile is what the building whose utility tile it is declares.
    std::map<std::pair<int, int>, const PlacedBldg*> by_utility_tile;
    for (const PlacedBldg* b : standing)
        by_utility_tile[{b->utility_tile().x, b->utility_tile().y}] = b;
    // Sweeps the conduit grid with a border around it, so a registration left on any tile a
    // building could have covered shows up.
    for (int y = -2; y < kArea + 4; ++y) {
        for (int x = -2; x < kArea + 4; ++x) {
            const quarvane::UtilInfo info = ControlStateAccess::utilities(state).util_info_at({x, y});
            auto it = by_utility_tile.find({x, y});
            // Both maps stay empty on tiles that are no building's utility tile, so any
            // registration there fails the check.
            std::map<UtilId, std::uint64_t> provides, consumes;
            if (it != by_utility_tile.end()) {
                provides = it->second->proto->util.util_provide;
                consumes = it->second->proto->util.util_consume;
            }
            std::map<UtilId, std::uint64_t> got_provides, got_consumes;
            for (const auto& [u, p] : info.provide_per_util)
                got_provides[u] = p.provider_total_capacity;
            for (const auto& [u, c] : info.consume_per_util)
                got_consumes[u] = c.consumer_requirement;
            ASSERT_EQ(got_provides, provides) << step << ": providers at " << x << "," << y;
            ASSERT_EQ(got_consumes, consumes) << step << ": consumers at " << x << "," << y;
        }
    }
}

TEST(PlacementConsistency, RandomEditsKeepEveryMapInAgreementWithTheBuildings) {
    const auto protos = std::make_shared<const AllProtos>(
        load_protos((std::filesystem::path(QUARVANE_SOURCE_DIR) / "assets" / "buildings").string(), false));
    const std::vector<std::string> names = {
        "residential/cottage.bldg.json",      "civic/clinic.bldg.json",
        "utility/water-tower.bldg.json",      "roads/road.x.bldg.json",
        "residential/duplex-court.bldg.json", "civic/hospital.bldg.json",
        "utility/sewer-pond.bldg.json",       "industrial/factory.bldg.json",
        "utility/coal-power-plant.bldg.json", "residential/tower-block.bldg.json",
        "commercial/office-tower.bldg.json"};
    std::vector<BldgProtoRef> pool;
    std::set<int> sizes;
    for (const auto& n : names) {
        pool.push_back(protos->find(n));
        ASSERT_TRUE(pool.back()) << n;
        sizes.insert(pool.back()->footprint()[0]);
    }
    // The pool must hold every footprint size from 1 to 3, so every size is placed and demolished
    // during the run.
    ASSERT_EQ(sizes, (std::set<int>{1, 2, 3}));

    auto w = wire();
    FakeTime time;
    ControlState state(std::move(w.sim.control), std::move(w.sim.output), std::move(w.sim.info), protos, {},
                       1h, time);
    NoopProfiler profiler;
    // A conduit of each kind everywhere, so that providers and consumers join networks as they come and go.
    for (const UtilId u : {UtilId::Water, UtilId::Sewer, UtilId::Power})
        for (int y = 0; y < kArea + 3; ++y)
            for (int x = 0; x < kArea + 3; ++x)
                state.handle_control_msg(SimControlMsg::PlaceConduit{u, TilePos{x, y}}, profiler);

    // A fixed seed makes every run replay the same 300 edits, so a failure message names a step
    // that can be reproduced.
    std::mt19937 rng(12345);
    for (int step = 0; step < 300; ++step) {
        const TilePos at{static_cast<int>(rng() % kArea), static_cast<int>(rng() % kArea)};
        std::string what;
        // One step in four is a demolition at a random tile, which may be empty. The others are
        // placements that may land on occupied tiles. Whatever the state does with either, the
        // check that follows must pass.
        if (rng() % 4 == 0) {
            what = fmt::format("step {}: demolish at {},{}", step, at.x, at.y);
            state.handle_control_msg(SimControlMsg::DemolishBuilding{at}, profiler);
        } else {
            const BldgProtoRef p = pool[rng() % pool.size()];
            const auto rotation = static_cast<std::uint8_t>(rng() % 4);
            what = fmt::format("step {}: {} at {},{} rotation {}", step, p->name, at.x, at.y, rotation);
            state.handle_control_msg(SimControlMsg::PlaceBuilding{p, at, rotation, rng() % 2 == 0}, profiler);
        }
        // An ASSERT inside the helper only returns from the helper. This wrapper stops the test at
        // the first failing step.
        ASSERT_NO_FATAL_FAILURE(expect_consistent(state, what));
        // Empties the output and info channels after every step, so 300 steps of messages do not
        // accumulate.
        while (w.owner.output.try_recv()) {
        }
        while (w.owner.info.try_recv()) {
        }
    }
}

} // namespace
} // namespace quarvane::sim::testing
