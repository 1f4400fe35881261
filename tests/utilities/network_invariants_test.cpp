// Random sequences of edits checked against a brute-force model of what the networks must look like,
// and against the overlay that a front end rebuilds from the updates alone.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <unordered_map>

#include "tests/utilities/util_test_support.h"

namespace quarvane {
namespace {

using test::RecordingRechecks;
using test::UpdateLog;

// The amounts a random building offers and asks for. They are kept so the test can later remove
// exactly what was added and check each consumer's need.
struct Building {
    UtilAmounts provides;
    UtilAmounts consumes;
};

// What a front end keeps from the updates: the network of each conduit tile and the totals per id.
struct Overlay {
    // For each utility, the network id last announced for each conduit tile. An update with a null
    // id erases the tile instead.
    std::map<UtilId, std::unordered_map<TilePos, std::uint64_t>> tiles;
    // Capacity and usage last announced, keyed by utility and network id. Entries for ended
    // networks are never erased, so only ids still live in the world are looked up.
    std::map<std::pair<UtilId, std::uint64_t>, std::pair<std::uint64_t, std::uint64_t>> totals;

    // A tile update either records or clears that tile's network. Any other update is taken as a
    // network's new totals.
    void apply(const UtilUpdate& u) {
        if (auto* a = std::get_if<UtilNetworkAt>(&u)) {
            if (a->network_id) {
                tiles[a->util][a->tile] = *a->network_id;
            } else {
                tiles[a->util].erase(a->tile);
            }
        } else {
            auto& n = std::get<UtilNetworkUpdate>(u);
            totals[{n.util, n.network_id}] = {n.capacity, n.usage};
        }
    }
};

// For each utility, compares the world with the brute-force model and the overlay. It checks
// conduit and network counts, and that each connected component has one network id with ids
// distinct across components. It checks that the overlay agrees on every tile and total, and that
// each consumer's connection and supply add up to the network's capacity and usage.
void check_invariants(const UtilitiesWorld& world,
                      const std::map<UtilId, std::unordered_set<TilePos>>& conduits,
                      const std::unordered_map<TilePos, Building>& buildings, const Overlay& overlay) {
    for (UtilId u : all_util_ids) {
        const UtilNetworkSet& set = world.set(u);
        const auto& mine = conduits.at(u);
        ASSERT_EQ(set.conduit_count(), mine.size());
        // Components by brute force.
        std::unordered_map<TilePos, int> component;
        int components = 0;
        // Flood fill over the four side neighbours. Components are numbered from 0 in the order
        // their first tile is met.
        for (TilePos start : mine) {
            if (component.contains(start)) {
                continue;
            }
            std::vector<TilePos> stack{start};
            component[start] = components;
            while (!stack.empty()) {
                TilePos t = stack.back();
                stack.pop_back();
                for (TilePos nb : {TilePos{t.x - 1, t.y}, TilePos{t.x + 1, t.y}, TilePos{t.x, t.y - 1},
                                   TilePos{t.x, t.y + 1}}) {
                    if (mine.contains(nb) && !component.contains(nb)) {
                        component[nb] = components;
                        stack.push_back(nb);
                    }
                }
            }
            ++components;
        }
        ASSERT_EQ(set.network_count(), static_cast<std::size_t>(components));
        // The network id seen for each component, taken from its first tile. Every later tile of
        // the same component must report the same id.
        std::vector<std::optional<std::uint64_t>> id_of(components);
        std::vector<std::uint64_t> capacity(components, 0), usage(components, 0);
        for (TilePos t : mine) {
            const int c = component.at(t);
            const NetworkTotals n = set.network_at(t).value();
            if (!id_of[c]) {
                id_of[c] = n.id;
            }
            ASSERT_EQ(*id_of[c], n.id) << "one component, two networks";
            ASSERT_EQ(overlay.tiles.at(u).at(t), n.id) << "overlay out of date";
            // Only providers standing on a conduit tile of this component add to its capacity.
            if (auto p = set.provider_at(t)) {
                capacity[c] += *p;
            }
        }
        // The overlay may hold no more tiles than there are conduits. So every removed conduit
        // must have been announced with a null id.
        ASSERT_EQ(overlay.tiles.count(u) ? overlay.tiles.at(u).size() : 0u, mine.size());
        std::unordered_set<std::uint64_t> ids;
        for (auto& id : id_of) {
            ASSERT_TRUE(ids.insert(*id).second) << "two components share a network";
        }
        for (const auto& [tile, b] : buildings) {
            if (!b.consumes.contains(u)) {
                continue;
            }
            const UtilConsumer* rec = set.consumer_at(tile);
            ASSERT_NE(rec, nullptr);
            ASSERT_EQ(rec->need, b.consumes.at(u));
            ASSERT_LE(rec->supplied, rec->need);
            // An unconnected consumer must get nothing. It may stay unconnected only while no
            // conduit is within its reach.
            if (!rec->connection) {
                ASSERT_EQ(rec->supplied, 0u);
                ASSERT_FALSE(set.nearest_conduit(tile).has_value()) << "a conduit in reach left unused";
                continue;
            }
            const TilePos c = *rec->connection;
            const std::int64_t dx = c.x - tile.x, dy = c.y - tile.y;
            // A connection lies within radius three, meaning squared distance at most 9. An offset
            // of (2, 2) gives 8 and passes; (2, 3) gives 13 and fails.
            ASSERT_LE(dx * dx + dy * dy, 9);
            ASSERT_TRUE(mine.contains(c));
            usage[component.at(c)] += rec->supplied;
        }
        for (int c = 0; c < components; ++c) {
            // Any tile of component c yields its network. Every component has at least one tile,
            // so any is always reassigned.
            TilePos any{};
            for (TilePos t : mine) {
                if (component.at(t) == c) {
                    any = t;
                    break;
                }
            }
            const NetworkTotals n = set.network_at(any).value();
            ASSERT_EQ(n.capacity, capacity[c]);
            ASSERT_EQ(n.usage, usage[c]);
            ASSERT_LE(n.usage, n.capacity);
            ASSERT_EQ(overlay.totals.at({u, n.id}), std::make_pair(n.capacity, n.usage));
        }
    }
}

// Six seeds, each with 700 random steps on a 14 by 14 grid. Half the steps lay a conduit, a fifth
// remove one, a fifth add a building and the rest remove a random building. The invariants are
// checked after every step.
TEST(NetworkInvariants, HoldAfterEveryEditOfARandomCity) {
    for (unsigned seed = 1; seed <= 6; ++seed) {
        std::mt19937 rng(seed);
        Overlay overlay;
        RecordingRechecks rechecks;
        UtilitiesWorld world([&](const UtilUpdate& u) { overlay.apply(u); });
        // Console output is discarded by writing it to /dev/null.
        std::FILE* null_console = std::fopen("/dev/null", "w");
        world.set_console(null_console);
        std::map<UtilId, std::unordered_set<TilePos>> conduits{
            {UtilId::Water, {}}, {UtilId::Sewer, {}}, {UtilId::Power, {}}};
        std::unordered_map<TilePos, Building> buildings;
        auto coord = [&] { return static_cast<std::int32_t>(rng() % 14); };
        auto util = [&] { return all_util_ids[rng() % 2]; }; // two utilities keep the networks dense
        for (int step = 0; step < 700; ++step) {
            const unsigned op = rng() % 10;
            const TilePos t{coord(), coord()};
            if (op < 5) {
                const UtilId u = util();
                world.place_conduit(u, t, rechecks);
                conduits[u].insert(t);
            } else if (op < 7) {
                const UtilId u = util();
                world.remove_conduit(u, t, rechecks);
                conduits[u].erase(t);
            } else if (op < 9) {
                // A tile holds at most one building. A step that picks an occupied tile is
                // skipped, including its invariant check.
                if (buildings.contains(t)) {
                    continue;
                }
                Building b;
                for (UtilId u : {UtilId::Water, UtilId::Sewer}) {
                    // Per utility, a quarter of buildings provide 0 to 11 and a quarter consume 0
                    // to 4. The rest do neither. Power is never given a provider or consumer.
                    const unsigned kind = rng() % 4;
                    if (kind == 0) {
                        b.provides[u] = rng() % 12;
                    } else if (kind == 1) {
                        b.consumes[u] = rng() % 5;
                    }
                }
                world.add_building(t, b.provides, b.consumes, rechecks);
                buildings[t] = b;
            } else if (!buildings.empty()) {
                auto it = buildings.begin();
                std::advance(it, rng() % buildings.size());
                // Consumers are removed before providers, using the same amounts the building was
                // added with.
                world.remove_consumers(it->first, it->second.consumes, rechecks);
                world.remove_providers(it->first, it->second.provides);
                buildings.erase(it);
            }
            check_invariants(world, conduits, buildings, overlay);
            // A failed ASSERT inside check_invariants only returns from that function. The fatal
            // failure is tested here so the run stops and reports the seed and step.
            if (::testing::Test::HasFatalFailure()) {
                std::fclose(null_console);
                FAIL() << "seed " << seed << " step " << step;
            }
        }
        std::fclose(null_console);
    }
}

} // namespace
} // namespace quarvane
