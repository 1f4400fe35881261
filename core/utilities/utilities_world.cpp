/*
 * Routes building and conduit changes to three per-utility network sets. The sets live in an array
 * that set() indexes by the UtilId's numeric value, so the construction order below decides which
 * set serves which utility. Building registration and removal fan out over the utility-to-amount
 * maps. The queries combine each set's provider and consumer records at one tile.
 */
#include "core/utilities/utilities_world.h"

namespace quarvane {

// Each set takes the sink by value, so each holds its own copy of the same callback.
UtilitiesWorld::UtilitiesWorld(const UtilUpdateSink& sink)
    : sets_{UtilNetworkSet(UtilId::Water, sink), UtilNetworkSet(UtilId::Sewer, sink),
            UtilNetworkSet(UtilId::Power, sink)} {}

void UtilitiesWorld::set_console(std::FILE* console) {
    for (auto& s : sets_) {
        s.set_console(console);
    }
}

void UtilitiesWorld::add_building(TilePos utility_tile, const UtilAmounts& provides,
                                  const UtilAmounts& consumes, RecheckContext& rechecks) {
    for (const auto& [u, amount] : provides) {
        set(u).add_provider(utility_tile, amount, rechecks);
    }
    for (const auto& [u, need] : consumes) {
        set(u).add_consumer(utility_tile, need);
    }
}

void UtilitiesWorld::remove_consumers(TilePos utility_tile, const UtilAmounts& consumes,
                                      RecheckContext& rechecks) {
    for (const auto& [u, need] : consumes) {
        set(u).remove_consumer(utility_tile, rechecks);
    }
}

std::vector<TilePos> UtilitiesWorld::remove_providers(TilePos utility_tile, const UtilAmounts& provides) {
    // One list collects the consumers left short by every utility, so a tile can appear once per
    // utility as well as repeatedly within one.
    std::vector<TilePos> affected;
    for (const auto& [u, amount] : provides) {
        set(u).remove_provider(utility_tile, affected);
    }
    return affected;
}

bool UtilitiesWorld::all_supplied_at(TilePos t) const {
    for (const auto& s : sets_) {
        const UtilConsumer* c = s.consumer_at(t);
        // A set with no consumer record at the tile does not count against it, so a tile with no
        // records at all gives true.
        if (c && c->supplied < c->need) {
            return false;
        }
    }
    return true;
}

UtilInfo UtilitiesWorld::util_info_at(TilePos t) const {
    UtilInfo info;
    for (const auto& s : sets_) {
        if (auto p = s.provider_at(t)) {
            std::uint64_t used = 0;
            // Example: usage 30 of capacity 100 and a provider of 40 give 30 × 40 / 100 = 12 used.
            if (auto n = s.network_at(t); n && n->capacity != 0) {
                // The provider's share of its network's usage. The product is taken in 128 bits so that
                // large amounts give the true share instead of a wrapped one; a network whose providers
                // all offer nothing has no share to give (usage is 0 there as well).
                const unsigned __int128 share = static_cast<unsigned __int128>(n->usage) * *p /
                                                static_cast<unsigned __int128>(n->capacity);
                used = share > *p ? *p : static_cast<std::uint64_t>(share);
            }
            info.provide_per_util[s.util()] = ProviderInfo{used, *p};
        }
        if (const UtilConsumer* c = s.consumer_at(t)) {
            info.consume_per_util[s.util()] = ConsumerInfo{c->need, c->supplied};
        }
    }
    return info;
}

} // namespace quarvane
