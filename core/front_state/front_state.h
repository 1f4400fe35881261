#pragma once

#include "core/base/line_gate.h"
#include "core/front_state/building_set.h"
#include "core/front_state/deps.h"
#include "core/front_state/edit.h"
#include "core/front_state/front_data.h"
#include "core/front_state/front_event.h"
#include "core/front_state/front_replication.h"
#include "core/front_state/placed_building.h"
#include "core/front_state/reach_blocks.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace quarvane::front_state {

// The budget runs once every this many front-clock ticks.
inline constexpr std::uint64_t kBudgetPeriodTicks = 30;
inline constexpr std::int64_t kStartingTreasury = 100000;
// Utility network reports naming this id or a larger one are dropped: ids are handed out densely from
// 0, so no city comes near it, while a report from a peer could otherwise grow a list without bound.
inline constexpr std::uint64_t kMaxNetworkId = std::uint64_t{1} << 20;

// The front end's copy of the buildings, zones and influences.
struct CityCopy {
    BuildingSet sim_placed;
    BuildingSet player_placed;
    TileMap<ZoneType> zones;
    // Only tiles with a value other than 0.
    TileMap<std::int32_t> pollution;
    TileMap<std::int32_t> fire_safety;
    TileMap<std::int32_t> healthcare;
    TileMap<std::int32_t> crime_safety;
    TileMap<std::int32_t> education;
};

// What building_at finds on a tile.
struct BuildingAt {
    std::optional<std::uint64_t> construction_started;
    PlacedBuildingRef building;
    bool abandoned = false;
};

// The index of a per-utility table; a utility outside the three is a broken invariant.
std::size_t util_index(UtilId util);

// The time source of real play.
TimeSource& steady_time_source();

// Six random bytes from this thread's generator, seeded from the operating system.
std::vector<std::uint8_t> new_world_seed();

// The simulation's part of a world: the `Load` message that follows a replay of it.
SimControlMsg::Load sim_save_data_clone(const FrontData& data);

// One of the simulation's output channels as a front state reads it: straight from the simulation, or
// as a subscriber that shares each value with the other readers of the same output (a game server's
// fan-out). A shared value is immutable: the front state applies a copy of it.
template <class T>
class SimFeed {
public:
    SimFeed(Receiver<T> own) : rx_(std::move(own)) {}
    SimFeed(Receiver<std::shared_ptr<const T>> shared) : rx_(std::move(shared)) {}

    // The next waiting value; nothing when none waits or the channel is closed.
    std::optional<T> try_recv() {
        if (auto* own = std::get_if<Receiver<T>>(&rx_)) {
            if (auto value = own->try_recv()) return std::move(*value);
            return std::nullopt;
        }
        if (auto value = std::get<Receiver<std::shared_ptr<const T>>>(rx_).try_recv()) {
            if (*value) return T(**value);
        }
        return std::nullopt;
    }

private:
    std::variant<Receiver<T>, Receiver<std::shared_ptr<const T>>> rx_;
};

// The front end's model of one city. It takes in the simulation's two output channels, applies the
// player's edits at once while forwarding them, runs the treasury's budget and raises front events.
// Owned by one thread and never shared.
//
// A send to the simulation or on the event channel that fails because the other end is gone is a
// broken invariant; so is a message naming a prototype id or a utility outside the known ones. In a
// joined game the control channel's receiver is the client's bridge, which ends with the connection:
// there an edit that cannot be sent is dropped with a line on standard error.
class FrontState {
public:
    // A new, empty city: fresh seed, treasury 100000, paused clock at tick 0, first budget due at
    // tick 30. Without `events` nothing is replicated or reported. The clock reads real time from
    // `time`, which must outlive the front state.
    FrontState(Sender<SimControlMsg> control, SimFeed<SimOutputMsg> sim_outputs,
               SimFeed<InfoUpdate> info_updates, AllProtosRef protos, BldgProtoRef placeholder,
               std::optional<Sender<FrontEvent>> events, bool budget_enabled,
               TimeSource& time = steady_time_source());

    FrontState(FrontState&&) noexcept = default;
    FrontState& operator=(FrontState&&) noexcept = default;
    FrontState(const FrontState&) = delete;
    FrontState& operator=(const FrontState&) = delete;

    // Applies every waiting overlay update, then every waiting simulation output, then advances the
    // clock and runs the budget when due (at most once per call). Returns how many of the updates and
    // outputs it applied may have changed the picture: all but the answers to tile queries.
    std::size_t drain_sim_messages();

    // ---- Edits: each changes the picture at once and, with `send`, forwards itself.
    void place_building(const BldgProtoRef& proto, std::int32_t x, std::int32_t y, std::uint8_t rotation,
                        bool under_construction, bool send);
    void demolish_building(std::int32_t x, std::int32_t y, bool send);
    void zone_change(std::int32_t x, std::int32_t y, std::optional<ZoneType> zone, bool send);
    // True when the conduit is new.
    bool place_conduit(UtilId util, std::int32_t x, std::int32_t y, bool send);
    void demolish_conduit(UtilId util, std::int32_t x, std::int32_t y, bool send);
    void place_subway(std::int32_t x, std::int32_t y, bool send);
    void demolish_subway(std::int32_t x, std::int32_t y, bool send);
    void set_time_scale(std::uint8_t scale, bool send);
    // Always forwarded; the balance may go below zero.
    void deduct_cash(std::int64_t amount);
    // Judges and applies one edit of the player or of a peer through the edits above; a placement of a
    // prototype this game lacks is skipped after a line.
    void apply_edit(const Edit& edit, bool send);
    // A game server's edit, applied without sending anything, or its treasury balance.
    void apply_replication(FrontReplication replication);
    // False, with a line, for a tile query beyond the coordinate range that edits keep to.
    bool accepts_subscription(TilePos tile) const;
    // While set, the lines about refused edits and queries are printed only when `gate` admits them:
    // a game server sets the gate of the player whose edit it applies. Nothing: every line is printed.
    void set_line_gate(LineGate* gate) { line_gate_ = gate; }

    // ---- Lookups.
    // The player's building on the tile; else the simulation's, unless a player building stands on any
    // tile of its footprint.
    std::optional<BuildingAt> building_at(std::int32_t x, std::int32_t y) const;
    // False when building_at finds no building on the tile that emits an influence (emits_influence);
    // one or two lookups in small tables, for a painter that asks this of every visible tile.
    bool influence_source_may_stand_at(std::int32_t x, std::int32_t y) const {
        const TilePos tile{x, y};
        return city_.player_placed.influence_source_at(tile) || city_.sim_placed.influence_source_at(tile);
    }
    bool tile_has_underground(std::int32_t x, std::int32_t y) const;

    // ---- Snapshots and loads.
    FrontData snapshot_front_data(bool with_overlays) const;
    // The world as a save keeps it. With `sim_wait`, the simulation this front state's control channel
    // feeds is asked for its own part and waited for that long at most: its buildings take the place
    // of the picture's (which lags behind by what is not drained yet, and keeps a filler on every tile
    // a demolition cleared) and its state comes with them. Without an answer in time (a simulation that
    // has ended, or a control channel that leads to a game server) the picture alone is saved.
    std::pair<FrontData, std::optional<sim::SimSavedState>>
    snapshot_for_save(std::optional<std::chrono::milliseconds> sim_wait) const;
    // Replays a world into this (fresh) front state as edits; with `send` they go to the simulation,
    // which then expects the `Load` message through send_control.
    void load_save(FrontData data, bool take_seed, bool send);
    void send_control(SimControlMsg msg);

    // ---- Figures of the budget.
    std::int64_t expenses() const;
    std::int64_t revenues() const;

    // ---- Reading the picture.
    const CityCopy& city() const { return city_; }
    const VisualUtilNetworks& util_networks(UtilId util) const;
    // Which blocks of tiles have a tile of the utility's networks within reach (kept with them).
    const ReachBlocks& util_reach_blocks(UtilId util) const;
    const TileSet& conduits(UtilId util) const;
    // Stamps of the zone, pollution and utility network tables (see new_table_version): each takes a
    // new value whenever its table changes, so equal stamps mean an unchanged table and whatever was
    // worked out from it still holds. A utility's stamp covers its totals and its tiles.
    std::uint64_t zones_version() const { return zones_version_; }
    std::uint64_t pollution_version() const { return pollution_version_; }
    std::uint64_t util_networks_version(UtilId util) const;
    const TileMap<VisualTraffic>& traffic() const { return traffic_; }
    const TileSet& any_car_presence() const { return any_car_presence_; }
    const TileSet& subway_tiles() const { return subway_tiles_; }
    const TileSet& subway_usage() const { return subway_usage_; }
    const TileSet& rechecked_from_queue() const { return rechecked_from_queue_; }
    const std::map<Footprint, TileSet>& recheck_queue() const { return recheck_queue_; }
    const std::vector<std::pair<TilePos, bool>>& abandon_buffer() const { return abandon_buffer_; }
    const std::vector<std::uint8_t>& seed() const { return seed_; }
    const SimClock& clock() const { return clock_; }
    const AllProtosRef& protos() const { return protos_; }
    const Sender<SimControlMsg>& control() const { return control_; }
    std::int64_t treasury_balance() const { return treasury_balance_; }
    // Sets the balance here only: nothing is sent or replicated (the tutorial's treasury floor).
    void set_treasury_balance(std::int64_t balance) { treasury_balance_ = balance; }
    std::uint64_t next_budget_tick() const { return next_budget_tick_; }
    std::int64_t conduit_upkeep() const { return conduit_upkeep_; }
    std::int64_t subway_upkeep() const { return subway_upkeep_; }
    bool budget_enabled() const { return budget_enabled_; }
    // Whether this front state mirrors a game joined on a server (set by the game's owner).
    bool joined_game() const { return joined_game_; }
    void set_joined_game(bool joined) { joined_game_ = joined; }
    bool abandon_frozen() const { return abandon_frozen_; }
    bool loaded() const { return loaded_; }
    // A fresh world, or one that arrived whole from a game server: nothing is left to wait for.
    void mark_loaded() { loaded_ = true; }
    // Takes the two input channels out, for an owner that closes the simulation's input by dropping
    // this front state yet keeps the outputs open until the simulation has ended. Nothing is drained
    // afterwards.
    std::pair<SimFeed<SimOutputMsg>, SimFeed<InfoUpdate>> take_inputs() {
        return {std::move(sim_outputs_), std::move(info_updates_)};
    }

private:
    void apply_info_update(InfoUpdate update);
    void apply_sim_output(SimOutputMsg msg);
    void run_budget_if_due();
    void send_sim(SimControlMsg msg) const;
    void send_event(FrontEvent event) const;
    void set_clock_scale(std::uint8_t scale);
    // The expense of one conduit tile of the utility, or of one subway tile.
    std::uint64_t conduit_expense(UtilId util);
    std::uint64_t subway_expense();
    const BldgProto& required_proto(BldgProtoRef& cache, const char* name);
    // False, with a line, when the simulation would refuse an edit of the w x h rectangle at `anchor` as
    // beyond the coordinate range: kept here, it would stand in the picture and in the next save.
    bool accepts_range(std::string_view what, TilePos anchor, std::int32_t w = 1, std::int32_t h = 1) const;

    Sender<SimControlMsg> control_;
    SimFeed<SimOutputMsg> sim_outputs_;
    SimFeed<InfoUpdate> info_updates_;
    std::optional<Sender<FrontEvent>> events_;
    LineGate* line_gate_ = nullptr;
    bool joined_game_ = false;
    TimeSource* time_;
    std::vector<std::uint8_t> seed_;
    std::array<VisualUtilNetworks, kUtilCount> util_networks_;
    std::array<ReachBlocks, kUtilCount> util_reach_blocks_;
    std::array<std::uint64_t, kUtilCount> util_networks_versions_{};
    std::uint64_t zones_version_ = new_table_version();
    std::uint64_t pollution_version_ = new_table_version();
    std::vector<std::pair<TilePos, bool>> abandon_buffer_;
    SimClock clock_;
    AllProtosRef protos_;
    CityCopy city_;
    TileMap<VisualTraffic> traffic_;
    TileSet any_car_presence_;
    std::array<TileSet, kUtilCount> conduits_;
    TileSet subway_tiles_;
    TileSet subway_usage_;
    TileSet rechecked_from_queue_;
    std::map<Footprint, TileSet> recheck_queue_;
    std::int64_t treasury_balance_ = kStartingTreasury;
    std::uint64_t next_budget_tick_ = kBudgetPeriodTicks;
    std::int64_t conduit_upkeep_ = 0;
    std::int64_t subway_upkeep_ = 0;
    bool budget_enabled_ = false;
    bool abandon_frozen_ = false;
    bool loaded_ = false;
    // The simulation's reach around an edit, from the same prototypes.
    std::int32_t edit_reach_ = 1;
    // The conduit and subway prototypes, found by name on first use.
    std::array<BldgProtoRef, kUtilCount> conduit_protos_;
    BldgProtoRef subway_proto_;

    // True when a player building stands on a tile of the footprint of `sim_building`.
    bool hidden_by_player(const PlacedBuilding& sim_building) const;
};

} // namespace quarvane::front_state
