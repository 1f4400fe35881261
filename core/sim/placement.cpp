// Building placement and demolition: the buildings map, the transit world, the utility networks, the
// influences and the market connections change together.

#include "core/sim/control_state.h"

#include "core/base/broken_invariant.h"
#include "core/sim/influence_change.h"

#include <fmt/format.h>

namespace quarvane::sim {

namespace {

constexpr const char* kNothingProto = "nothing.bldg.json";

InfluenceImpacts impacts_of(const BldgProto& p) {
    InfluenceImpacts out;
    const std::optional<AoeImpact>* in[5] = {&p.pollution, &p.fire_safety, &p.healthcare, &p.crime_safety,
                                             &p.education};
    for (std::size_t i = 0; i < 5; ++i) {
        if (!*in[i]) continue;
        const AoeImpact& a = **in[i];
        out[i] = InfluenceImpact{static_cast<std::int32_t>(a.footprint_width), a.radius, a.intensity};
    }
    return out;
}

// The control state's buildings as an influence change sees them.
class Hooks final : public InfluenceChangeHooks {
public:
    Hooks(BuildingsMap& buildings, std::function<void(PlacedBldg&)> start)
        : buildings_(buildings), start_(std::move(start)) {}

    std::optional<InfluencedBuilding> building_at(TilePos tile) const override {
        auto it = buildings_.find(tile);
        if (it == buildings_.end()) return std::nullopt;
        const PlacedBldg& b = *it->second;
        const AoeReqs& r = b.proto->aoe_reqs;
        return InfluencedBuilding{b.anchor, b.abandoning(),
                                  InfluenceLimits{r.max_pollution, r.min_fire_safety, r.min_healthcare,
                                                  r.min_crime_safety, r.min_education}};
    }
    void start_abandonment(TilePos anchor) override {
        auto it = buildings_.find(anchor);
        if (it == buildings_.end()) broken_invariant("influence change names a building that is gone");
        start_(*it->second);
    }

private:
    BuildingsMap& buildings_;
    std::function<void(PlacedBldg&)> start_;
};

// Every tile the building's rectangle covers, row by row.
template <class F>
void for_each_tile(TilePos anchor, std::int32_t w, std::int32_t h, F&& f) {
    for (std::int32_t dy = 0; dy < h; ++dy)
        for (std::int32_t dx = 0; dx < w; ++dx)
            f(TilePos{anchor.x + dx, anchor.y + dy});
}

} // namespace

void ControlState::stamp_influences(const PlacedBldg& building, bool removing) {
    const InfluenceImpacts impacts = impacts_of(*building.proto);
    if (std::none_of(impacts.begin(), impacts.end(), [](const auto& i) { return i.has_value(); })) return;
    Hooks hooks(buildings_, [this](PlacedBldg& b) { start_abandonment(b); });
    auto ctx = rechecks();
    influences_.stamp_building(building.anchor, impacts, removing, [&](const InfluenceChange& change) {
        apply_influence_change(change, influences_, ctx, hooks);
    });
    counters_.peak_check_queue = std::max<std::uint64_t>(counters_.peak_check_queue, check_queue_.size());
}

void ControlState::insert_building(const PlacedBldgRef& building, bool grown, Profiler& profiler) {
    if (!building) broken_invariant("insert_building without a building");
    PlacedBldg& b = *building;
    const auto [w, h] = b.extent();
    ProfileScope place(profiler, "place_building");
    profile_scope(profiler, "rm_footprint", [&] {
        for_each_tile(b.anchor, w, h, [&](TilePos t) {
            if (buildings_.empty()) return;
            auto it = buildings_.find(t);
            if (it == buildings_.end()) return;
            const PlacedBldgRef old = it->second;
            profile_scope(profiler, "demolish_building", [&] { demolish_building_at(old, profiler); });
        });
    });
    // Footprints are square, so the rectangle cleared above is also the one the map holds.
    profile_scope(profiler, "buildings map place_building",
                  [&] { for_each_tile(b.anchor, w, h, [&](TilePos t) { buildings_[t] = building; }); });
    {
        auto ctx = rechecks();
        utilities_.add_building(b.utility_tile(), b.proto->util.util_provide, b.proto->util.util_consume,
                                ctx);
    }
    send_output(SimOutputMsg::FreezeAbandons{});
    const auto abandoned = profile_scope(profiler, "place_transit", [&] {
        return place_transit_lot(make_placed_lot(b.proto->transit_proto, b.anchor, b.rotation), profiler);
    });
    profile_scope(profiler, "place_transit transit_affected econ_restore", [&] {
        for (const TilePos t : abandoned)
            recheck_building_at(t, profiler);
    });
    send_output(SimOutputMsg::ThawAbandons{});
    profile_scope(profiler, "aoe updates", [&] { stamp_influences(b, false); });
    send_output(SimOutputMsg::PlaceBuilding{b.proto, b.anchor, b.rotation, grown, b.under_construction()});
    if (b.construction_start)
        push_construction_timer(b.anchor, *b.construction_start + b.proto->construct_time);
}

void ControlState::demolish_building_at(PlacedBldgRef building, Profiler& profiler) {
    if (!building) broken_invariant("demolish_building_at without a building");
    PlacedBldg& b = *building;
    const auto [w, h] = b.extent();
    profile_scope(profiler, "aoe", [&] { stamp_influences(b, true); });
    const PlacedLotHandle lot = profile_scope(profiler, "transit lot =", [&] {
        auto l = b.proto->transit_proto->anything_aboveground
                     ? transit_.aboveground_layer().get(b.anchor.x, b.anchor.y)
                     : transit_.underground_layer().get(b.anchor.x, b.anchor.y);
        if (!l) l = make_placed_lot(b.proto->transit_proto, b.anchor, b.rotation);
        return l;
    });
    send_output(SimOutputMsg::FreezeAbandons{});
    profile_scope(profiler, "schedule rechecks at endpoints", [&] {
        for (const BldgMarketState& s : b.market_states) {
            for (const auto* list : {&s.demand_connections, &s.supply_connections}) {
                for (const EconConnection& c : *list) {
                    const Path& p = transit_.paths_storage().get(c.path_id).path;
                    if (p.steps.empty()) broken_invariant("stored path without steps");
                    add_burst_root({p.steps.front().x, p.steps.front().y});
                    add_burst_root({p.steps.back().x, p.steps.back().y});
                }
            }
        }
    });
    std::unordered_set<TilePos> abandoned;
    for (const PathId id : transit_.paths_by_chunk().paths_thru_lot(transit_.paths_storage(), *lot)) {
        const Path& p = transit_.paths_storage().get(id).path;
        if (p.steps.empty()) broken_invariant("stored path without steps");
        if (b.covers({p.steps.front().x, p.steps.front().y}) ||
            b.covers({p.steps.back().x, p.steps.back().y}))
            disconnect_path(id, abandoned);
    }
    const auto nothing =
        profile_scope(profiler, "get nothing", [&] { return required_proto(kNothingProto); });
    profile_scope(profiler, "remove_transit",
                  [&] { remove_transit_lot(*lot, nothing->transit_proto, profiler); });
    profile_scope(profiler, "buildings.demolish_building", [&] {
        for_each_tile(b.anchor, w, h, [&](TilePos t) {
            auto it = buildings_.find(t);
            if (it != buildings_.end() && it->second == building) buildings_.erase(it);
        });
    });
    send_output(SimOutputMsg::ThawAbandons{});
    profile_scope(profiler, "stop abandon", [&] { stop_abandonment(b); });
    send_output(SimOutputMsg::PlaceBuilding{nothing, b.anchor, b.rotation, false, false});
    std::vector<TilePos> affected;
    profile_scope(profiler, "util removal", [&] {
        auto ctx = rechecks();
        profile_scope(profiler, "remove any util consumers", [&] {
            utilities_.remove_consumers(b.utility_tile(), b.proto->util.util_consume, ctx);
        });
        affected = profile_scope(profiler, "remove any util providers", [&] {
            return utilities_.remove_providers(b.utility_tile(), b.proto->util.util_provide);
        });
    });
    profile_scope(profiler, "check utils affected", [&] { check_utils_affected(affected); });
}

} // namespace quarvane::sim
