#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/base/tile_pos.h"
#include "core/base/util_id.h"
#include "core/utilities/index_manager.h"
#include "core/utilities/recheck_context.h"
#include "core/utilities/util_order.h"
#include "core/utilities/util_updates.h"

namespace quarvane {

// A building's use of one utility, recorded at its utility tile.
struct UtilConsumer {
    std::uint64_t need = 0;
    std::uint64_t supplied = 0;
    // The conduit tile through which the consumer is connected.
    std::optional<TilePos> connection;
};

// A snapshot of one network's totals.
struct NetworkTotals {
    std::uint64_t id = 0;
    std::uint64_t capacity = 0;
    std::uint64_t usage = 0;

    friend bool operator==(const NetworkTotals&, const NetworkTotals&) = default;
};

// The conduits, providers and consumers of one utility, and the networks the conduits form.
//
// Invariants after every public operation: the conduit tiles of one network form one 4-connected group;
// a network's usage is the sum of `supplied` of the consumers connected through its tiles and does not
// exceed its capacity, which is the sum of the providers standing on its tiles; a consumer never gets
// more than it needs, and an unconnected consumer gets nothing.
class UtilNetworkSet {
public:
    UtilNetworkSet(UtilId util, UtilUpdateSink sink);
    UtilNetworkSet(UtilNetworkSet&&) = default;
    UtilNetworkSet& operator=(UtilNetworkSet&&) = default;

    UtilId util() const noexcept { return util_; }

    // Where the "Splitting ..." lines go; standard output unless redirected (tests, benchmarks).
    void set_console(std::FILE* console) noexcept { console_ = console; }

    // --- questions ---
    bool has_conduit(TilePos t) const { return conduits_.contains(t); }
    std::size_t conduit_count() const noexcept { return conduits_.size(); }
    std::optional<NetworkTotals> network_at(TilePos t) const;
    std::optional<std::uint64_t> provider_at(TilePos t) const;
    const UtilConsumer* consumer_at(TilePos t) const;
    // The first conduit within reach of `t`, in reach-list order.
    std::optional<TilePos> nearest_conduit(TilePos t) const;
    // Every conduit tile 4-connected to `t` (empty when `t` holds none), in breadth-first order.
    std::vector<TilePos> connected_conduits(TilePos t) const;
    // The consumers connected through the conduit at `t`.
    std::vector<TilePos> consumers_connected_at(TilePos t) const;
    bool same_network(TilePos a, TilePos b) const;
    // Capacity minus usage of the network of the nearest conduit within reach; 0 without one.
    std::uint64_t spare_capacity_at(TilePos t) const;
    // How many networks exist; for tests and diagnostics.
    std::size_t network_count() const noexcept { return networks_.size() - free_slots_.size(); }
    const std::shared_ptr<IndexManager>& allocator() const noexcept { return allocator_; }

    // --- changes ---
    // Lays a conduit; a tile that already holds one is left alone.
    void place_conduit(TilePos t, RecheckContext& rechecks);
    // Removes the conduit at `t`; returns the consumers this left short (a tile may repeat).
    std::vector<TilePos> remove_conduit(TilePos t, RecheckContext& rechecks);
    void add_provider(TilePos t, std::uint64_t amount, RecheckContext& rechecks);
    // Removes the provider at `t` (which must exist); appends the consumers cut from full supply.
    void remove_provider(TilePos t, std::vector<TilePos>& affected);
    // Records a consumer at `t` and connects it if a conduit is within reach.
    void add_consumer(TilePos t, std::uint64_t need);
    // Removes the consumer at `t` (which must exist) and gives what it freed to the others.
    void remove_consumer(TilePos t, RecheckContext& rechecks);

private:
    static constexpr std::uint32_t no_slot = UINT32_MAX;

    struct Network {
        NetworkId id;
        std::uint64_t capacity = 0;
        std::uint64_t usage = 0;
        std::uint32_t tiles = 0; // conduit tiles mapped to this network
    };

    struct Conduit {
        std::uint32_t network = no_slot;
        // Breadth-first walks mark the tiles they reach with their own generation number.
        mutable std::uint32_t mark = 0;
        // The consumers connected through this tile.
        std::vector<TilePos> consumers;
    };

    Network& net(std::uint32_t slot);
    Conduit& conduit(TilePos t);
    UtilConsumer& consumer(TilePos t);
    std::uint32_t new_network();
    void drop_if_empty(std::uint32_t slot);
    void move_tile(Conduit& c, TilePos t, std::uint32_t to);
    void announce(std::uint32_t slot);
    void send_at(TilePos t, std::optional<std::uint64_t> id);
    void set_capacity(std::uint32_t slot, std::uint64_t capacity);

    std::uint32_t next_mark() const;
    // Whether `to` is 4-connected to `from` over conduits; stops as soon as it is found.
    bool reaches(TilePos from, TilePos to) const;
    std::vector<TilePos> consumers_connected_to(const std::vector<TilePos>& tiles) const;

    void supply_consumer(TilePos t);
    std::optional<TilePos> disconnect_consumer(TilePos t);
    void resupply_network(TilePos t, RecheckContext& rechecks);
    void shed_load(TilePos t, std::vector<TilePos>& affected);
    void queue_rechecks_within_reach(const std::vector<TilePos>& tiles, RecheckContext& rechecks);
    void merge_into(std::uint32_t target, TilePos from_tile);

    UtilId util_;
    UtilUpdateSink sink_;
    std::shared_ptr<IndexManager> allocator_;
    std::FILE* console_ = stdout;

    std::unordered_map<TilePos, std::uint64_t> providers_;
    std::unordered_map<TilePos, UtilConsumer> consumers_;
    std::unordered_map<TilePos, Conduit> conduits_;
    std::vector<std::optional<Network>> networks_;
    std::vector<std::uint32_t> free_slots_;
    mutable std::uint32_t mark_ = 0;
};

// The conduit prototype of each utility, by prototype name.
constexpr std::string_view conduit_proto_name(UtilId u) {
    switch (u) {
    case UtilId::Water:
        return "utility/water-pipe.x.bldg.json";
    case UtilId::Sewer:
        return "utility/sewer-pipe.x.bldg.json";
    case UtilId::Power:
        return "utility/power-wire.x.bldg.json";
    }
    return "";
}

} // namespace quarvane
