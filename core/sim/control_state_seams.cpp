// The operations of the control state that the messages reach: zoning, conduits, subways, loading, the
// construction timers and the subscription answers, over the city's maps and networks.

#include "core/sim/control_state.h"

#include "core/base/broken_invariant.h"
#include "core/transit/visual_paths.h"

#include <fmt/format.h>

namespace quarvane::sim {

namespace {

sim::VisualPaths to_sim_paths(const quarvane::VisualPaths& v) {
    sim::VisualPaths out;
    for (const auto& [tile, t] : v.by_tile) {
        sim::VisualPathsTile st;
        for (std::size_t i = 0; i < 4; ++i)
            st.lurd[i].counts_by_mode = t.lurd[i].counts_by_mode;
        out.by_tile.emplace_back(tile, std::move(st));
    }
    for (const auto& [tile, modes] : v.ends_by_mode)
        out.ends_by_mode.emplace_back(tile, modes);
    return out;
}

} // namespace

void ControlState::forward_transit_update(const TransitInfoUpdate& u) {
    if (const auto* t = std::get_if<TrafficOverlayUpdate>(&u)) {
        send_info(InfoUpdate::Traffic{t->tile, t->total_road_volume, t->bus_only_volume, t->truck_only_volume,
                                      t->subway_has_any_usage});
    } else if (const auto* c = std::get_if<CarPresenceUpdate>(&u)) {
        send_info(InfoUpdate::AnyCarPresence{c->tile, c->present});
    }
}

void ControlState::forward_util_update(const UtilUpdate& u) {
    if (const auto* at = std::get_if<quarvane::UtilNetworkAt>(&u)) {
        send_info(InfoUpdate::UtilNetworkAt{at->tile, at->util, at->network_id});
    } else if (const auto* up = std::get_if<quarvane::UtilNetworkUpdate>(&u)) {
        send_info(InfoUpdate::UtilNetworkUpdate{up->util, up->network_id, up->capacity, up->usage});
    }
}

void ControlState::forward_influence_update(const InfluenceUpdate& u) {
    std::visit(
        [&](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, quarvane::Pollution>)
                send_info(InfoUpdate::Pollution{v.tile, v.value});
            else if constexpr (std::is_same_v<V, quarvane::FireSafety>)
                send_info(InfoUpdate::FireSafety{v.tile, v.value});
            else if constexpr (std::is_same_v<V, quarvane::Healthcare>)
                send_info(InfoUpdate::Healthcare{v.tile, v.value});
            else if constexpr (std::is_same_v<V, quarvane::CrimeSafety>)
                send_info(InfoUpdate::CrimeSafety{v.tile, v.value});
            else
                send_info(InfoUpdate::Education{v.tile, v.value});
        },
        u);
}

bool ControlState::recheck_queue_has_waiting_keys() const {
    return !check_queue_.empty();
}

void ControlState::complete_construction_at(TilePos anchor) {
    ++counters_.constructions_due;
    counters_.last_construction_due_at = time_.now();
    auto it = buildings_.find(anchor);
    if (it == buildings_.end()) return;
    PlacedBldg& b = *it->second;
    if (b.anchor != anchor || !b.construction_start) return;
    // An entry of an earlier building at the same place is not yet due for this one.
    if (*b.construction_start + b.proto->construct_time > clock_.tick_count()) return;
    b.construction_start.reset();
    if (b.econ_proto->any_influences) {
        if (!transit_.aboveground_layer().get(anchor.x, anchor.y) &&
            !transit_.underground_layer().get(anchor.x, anchor.y))
            broken_invariant("completed building without its transit lot");
        add_burst_root(anchor);
    }
}

void ControlState::insert_loaded_building(const SaveBuildingEntry& entry,
                                          std::shared_ptr<const BldgProto> proto, Profiler& profiler) {
    const std::uint8_t rotation = entry.rotation();
    if (rotation > 3) {
        fmt::print(stderr, "(Sim Engine) Skipping '{}' from save file: rotation {} out of range\n",
                   entry.proto_name(), rotation);
        return;
    }
    auto b =
        PlacedBldg::make(std::move(proto), entry.tile(), rotation, protos_->market_names.len(), std::nullopt);
    insert_building(b, false, profiler);
}

void ControlState::reconnect_loaded_buildings(const std::vector<SaveBuildingEntry>& entries,
                                              Profiler& profiler) {
    for (const SaveBuildingEntry& entry : entries) {
        auto it = buildings_.find(entry.tile());
        if (it == buildings_.end()) continue; // skipped in stage 1, or covered by a later entry
        PlacedBldgRef b = it->second;
        bool ok = influences_met(*b) && utilities_met_at(entry.tile());
        if (ok && !b->markets_met()) {
            const auto lot = transit_.aboveground_layer().get(b->anchor.x, b->anchor.y);
            const auto under = lot ? lot : transit_.underground_layer().get(b->anchor.x, b->anchor.y);
            if (!under) broken_invariant("loaded building without its transit lot");
            ok = try_meeting_all_market_reqs(*b, full_surveys_of(*under, profiler));
        }
        if (!ok && !b->abandoning()) start_abandonment(*b);
    }
}

void ControlState::change_zone(TilePos tile, std::optional<ZoneType> zone, Profiler& profiler) {
    auto it = buildings_.find(tile);
    if (it != buildings_.end()) {
        const PlacedBldgRef b = it->second;
        if (b->proto->zone && b->proto->zone != zone) {
            ProfileScope scope(profiler, "demolish_building");
            demolish_building_at(b, profiler);
        }
    }
    zone_map_.set_zone(tile, zone, check_queue_, buildings_view_);
    counters_.peak_check_queue = std::max<std::uint64_t>(counters_.peak_check_queue, check_queue_.size());
}

void ControlState::place_conduit(UtilId util, TilePos tile, Profiler&) {
    auto ctx = rechecks();
    utilities_.place_conduit(util, tile, ctx);
}

void ControlState::demolish_conduit(UtilId util, TilePos tile, Profiler&) {
    auto ctx = rechecks();
    check_utils_affected(utilities_.remove_conduit(util, tile, ctx));
}

std::vector<TilePos> ControlState::place_subway_lot(const BldgProto& subway, TilePos tile,
                                                    Profiler& profiler) {
    const auto s = place_transit_lot(make_placed_lot(subway.transit_proto, tile, 0), profiler);
    return {s.begin(), s.end()};
}

std::vector<TilePos> ControlState::remove_subway_lot(const BldgProto& subway, const BldgProto& nothing,
                                                     TilePos tile, Profiler& profiler) {
    const PlacedLot lot{subway.transit_proto, tile, 0};
    const auto s = remove_transit_lot(lot, nothing.transit_proto, profiler);
    return {s.begin(), s.end()};
}

std::unordered_set<TilePos> ControlState::explore_from_burst_roots(Profiler&) {
    const std::vector<TilePos> roots(burst_roots_.begin(), burst_roots_.end());
    const TileHashSet& reached = explore_budget_only_from_roots(transit_, scratch_, roots, kExploreBudget);
    return {reached.begin(), reached.end()};
}

void ControlState::queue_rechecks_at(TilePos tile) {
    zone_map_.queue_rechecks(check_queue_, tile, buildings_view_);
    counters_.peak_check_queue = std::max<std::uint64_t>(counters_.peak_check_queue, check_queue_.size());
}

EconInfo ControlState::econ_info_at(TilePos tile) const {
    EconInfo info;
    auto it = buildings_.find(tile);
    if (it == buildings_.end()) return info;
    const PlacedBldg& b = *it->second;
    const auto& reqs = b.econ_proto->by_market.by_market;
    for (std::size_t i = 0; i < reqs.size(); ++i) {
        if (i >= b.market_states.size()) broken_invariant("econ answer: market index out of range");
        const std::string& name = protos_->market_names.name(i);
        const BldgMarketState& s = b.market_states[i];
        if (reqs[i].supplying_cap != 0)
            info.supplying_markets.emplace_back(name, s.supply_given, reqs[i].supplying_cap,
                                                s.supply_given >= reqs[i].supplying_min);
        if (reqs[i].demanding_cap != 0)
            info.demanding_markets.emplace_back(name, s.demand_met, reqs[i].demanding_cap,
                                                s.demand_met >= reqs[i].demanding_min);
    }
    info.tax = b.econ_proto->property_tax;
    return info;
}

UtilInfo ControlState::util_info_at(TilePos tile) const {
    auto it = buildings_.find(tile);
    const TilePos at = it == buildings_.end() ? tile : it->second->utility_tile();
    const quarvane::UtilInfo u = utilities_.util_info_at(at);
    UtilInfo out;
    for (const auto& [id, p] : u.provide_per_util)
        out.provide_per_util[id] = ProviderInfo{p.provider_used_capacity, p.provider_total_capacity};
    for (const auto& [id, c] : u.consume_per_util)
        out.consume_per_util[id] = ConsumerInfo{c.consumer_requirement, c.consumer_receiving};
    return out;
}

TrafficInfo ControlState::traffic_info_at(TilePos tile) const {
    const quarvane::TrafficInfo t = transit_.traffic_update(tile.x, tile.y);
    return TrafficInfo{t.road_usage_percent, t.bus_usage, t.bus_max,      t.truck_usage,     t.truck_max,
                       t.car_usage,          t.car_max,   t.foot_traffic, t.pushcart_traffic};
}

VisualPaths ControlState::paths_thru_at(TilePos tile) const {
    const auto ids = paths_thru_info(transit_.paths_storage(), tile.x, tile.y);
    return to_sim_paths(visual_paths_build(transit_.paths_storage(), ids));
}

VisualPaths ControlState::paths_end_at(TilePos tile) const {
    TilePos at = tile;
    std::int32_t w = 1, h = 1;
    if (auto it = buildings_.find(tile); it != buildings_.end()) {
        at = it->second->anchor;
        std::tie(w, h) = it->second->extent();
    }
    const auto ids = paths_end_info(transit_.paths_storage(), at.x, at.y, w, h);
    return to_sim_paths(visual_paths_build(transit_.paths_storage(), ids));
}

ReachableTiles ControlState::reachable_from(TilePos tile, SurveyMarketType market) {
    PlacedLotHandle lot = transit_.aboveground_layer().get(tile.x, tile.y);
    if (!lot)
        lot = make_placed_lot(std::make_shared<const TransitLotProto>(TransitLotProto::empty()), tile, 0);
    ReachableTiles out;
    for (const TileMode& tm : explore_hypothetical_budget_only(transit_, scratch_, *lot, kExploreBudget,
                                                               survey_market_modes(market)))
        out.tile_modes.emplace_back(tm.tile, tm.mode);
    return out;
}

} // namespace quarvane::sim
