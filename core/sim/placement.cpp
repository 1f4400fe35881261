// Building placement and demolition: the buildings map, the transit world, the utility networks, the
// influences and the market connections change together.

#include "core/base/tile_rect.h"
#include "core/sim/control_state.h"

#include "core/base/broken_invariant.h"
#include "core/sim/required_protos.h"

#include <fmt/format.h>

namespace quarvane::sim {

namespace {

// Copies the prototype's five optional area effects into InfluenceImpacts by slot, in the order
// pollution, fire safety, healthcare, crime safety, education; an absent effect leaves its slot
// empty.
InfluenceImpacts impacts_of(const BldgProto& p) {
    InfluenceImpacts out;
    const std::optional<AoeImpact>* in[5] = {&p.pollution, &p.fire_safety, &p.healthcare, &p.crime_safety,
                                             &p.education};
    for (std::size_t i = 0; i < 5; ++i) {
        if (!*in[i]) continue;
        const AoeImpact& a = **in[i];
        // Only the footprint width goes in, not a height: footprints are square, as
        // insert_building notes.
        out[i] = InfluenceImpact{static_cast<std::int32_t>(a.footprint_width), a.radius, a.intensity};
    }
    return out;
}

// Every tile the building's rectangle covers, row by row.
template <class F>
void for_each_tile(TilePos anchor, std::int32_t w, std::int32_t h, F&& f) {
    TileRect{anchor, w, h}.for_each(f);
}

} // namespace

// Adds the building's influences around its anchor, or takes them back when `removing` is true,
// applying each change the influences report to its tiles through apply_influence_change. A
// prototype with no area effect returns before touching the influences.
void ControlState::stamp_influences(const PlacedBldg& building, bool removing) {
    const InfluenceImpacts impacts = impacts_of(*building.proto);
    if (std::none_of(impacts.begin(), impacts.end(), [](const auto& i) { return i.has_value(); })) return;
    influences_.stamp_building(building.anchor, impacts, removing, [&](const InfluenceChange& change) {
        apply_influence_change(change.tiles, change.retry_growth);
    });
}

// Places a building: clears whatever already stands on its rectangle, enters it in the buildings
// map, registers its utilities, places its transit lot, rechecks buildings whose paths that
// abandoned, stamps its influences, and finally tells the owner. A null ref is a broken invariant.
void ControlState::insert_building(const PlacedBldgRef& building, bool grown, Profiler& profiler) {
    if (!building) broken_invariant("insert_building without a building");
    PlacedBldg& b = *building;
    const auto [w, h] = b.extent();
    ProfileScope place(profiler, "place_building");
    profiler.scope("rm_footprint", [&] {
        for_each_tile(b.anchor, w, h, [&](TilePos t) {
            if (buildings_.map().empty()) return;
            auto it = buildings_.map().find(t);
            if (it == buildings_.map().end()) return;
            // The ref is copied out because demolition takes the old building out of the map. A
            // larger old building is met at its first covered tile and demolished whole, so its
            // remaining tiles are no longer found and are skipped.
            const PlacedBldgRef old = it->second;
            profiler.scope("demolish_building", [&] { demolish_building_at(old, profiler); });
        });
    });
    // Footprints are square, so the rectangle cleared above is also the one the map holds.
    profiler.scope("buildings map place_building", [&] { buildings_.enter(building); });
    room_changed(b.anchor);
    {
        // The recheck context is scoped to this block, so it serves only the utility registration.
        auto ctx = rechecks();
        utilities_.add_building(b.utility_tile(), b.proto->util.util_provide, b.proto->util.util_consume,
                                ctx);
    }
    send_output(SimOutputMsg::FreezeAbandons{});
    // place_transit_lot returns the tiles of buildings that lost a path to the new lot; each is
    // rechecked before ThawAbandons goes out.
    const auto abandoned = profiler.scope("place_transit", [&] {
        return place_transit_lot(make_placed_lot(b.proto->transit_proto, b.anchor, b.rotation), profiler);
    });
    profiler.scope("place_transit transit_affected econ_restore", [&] {
        for (const TilePos t : abandoned)
            recheck_building_at(t, profiler);
    });
    send_output(SimOutputMsg::ThawAbandons{});
    profiler.scope("aoe updates", [&] { stamp_influences(b, false); });
    send_output(SimOutputMsg::PlaceBuilding{b.proto, b.anchor, b.rotation, grown, b.under_construction()});
    // A building with a construction start gets a timer ending at start plus the prototype's
    // construct time, for example start 100 and construct_time 30 end at 130.
    if (b.construction_start)
        timers_.start_construction(b.anchor, *b.construction_start + b.proto->construct_time);
}

// Undoes a building in this order: influences, burst roots at its connections' ends, paths that
// start or end on it, the transit lot, the map entry, abandonment, then utilities, telling the
// owner to show the nothing prototype at the anchor. A null ref is a broken invariant.
void ControlState::demolish_building_at(PlacedBldgRef building, Profiler& profiler) {
    if (!building) broken_invariant("demolish_building_at without a building");
    PlacedBldg& b = *building;
    profiler.scope("aoe", [&] { stamp_influences(b, true); });
    // The lot is looked up at the anchor on the aboveground layer when any of the transit
    // prototype is aboveground, else on the underground layer; finding none is a broken invariant.
    const PlacedLotHandle lot = profiler.scope("transit lot =", [&] {
        auto l = b.proto->transit_proto->anything_aboveground
                     ? transit_.aboveground_layer().get(b.anchor.x, b.anchor.y)
                     : transit_.underground_layer().get(b.anchor.x, b.anchor.y);
        if (!l)
            broken_invariant(fmt::format("unexpected empty value: no transit lot at building anchor {}",
                                         tile_debug(b.anchor)));
        return l;
    });
    send_output(SimOutputMsg::FreezeAbandons{});
    // Both ends of every demand and supply connection the building's markets hold are added as
    // burst roots.
    profiler.scope("schedule rechecks at endpoints", [&] {
        for (const BldgMarketState& s : b.market_states) {
            for (const auto* list : {&s.demand_connections, &s.supply_connections}) {
                for (const EconConnection& c : *list) {
                    const Path& p = transit_.paths_storage().get(c.path_id).path;
                    if (p.steps.empty()) broken_invariant("stored path without steps");
                    burst_roots_.add({p.steps.front().x, p.steps.front().y});
                    burst_roots_.add({p.steps.back().x, p.steps.back().y});
                }
            }
        }
    });
    std::unordered_set<TilePos> abandoned;
    // Of the paths through the lot, only those whose first or last step lies on a tile this
    // building covers are disconnected here, collecting abandoned tiles in `abandoned`.
    for (const PathId id : transit_.paths_by_chunk().paths_thru_lot(transit_.paths_storage(), *lot)) {
        const Path& p = transit_.paths_storage().get(id).path;
        if (p.steps.empty()) broken_invariant("stored path without steps");
        if (b.covers({p.steps.front().x, p.steps.front().y}) ||
            b.covers({p.steps.back().x, p.steps.back().y}))
            disconnect_path(id, abandoned);
    }
    const auto nothing = profiler.scope("get nothing", [&] { return required_proto(kNothingProto); });
    profiler.scope("remove_transit", [&] { remove_transit_lot(*lot, nothing->transit_proto, profiler); });
    profiler.scope("buildings.demolish_building", [&] { buildings_.take_out(building); });
    room_changed(b.anchor);
    send_output(SimOutputMsg::ThawAbandons{});
    profiler.scope("stop abandon", [&] { stop_abandonment(b); });
    // The owner shows the cleared site as the nothing prototype at the same anchor and rotation,
    // flagged neither sim-placed nor under construction.
    send_output(SimOutputMsg::PlaceBuilding{nothing, b.anchor, b.rotation, false, false});
    std::vector<TilePos> affected;
    // Consumers are removed first, queuing rechecks through the context; provider removal returns
    // the affected tiles, which are checked after the context's block has ended.
    profiler.scope("util removal", [&] {
        auto ctx = rechecks();
        profiler.scope("remove any util consumers", [&] {
            utilities_.remove_consumers(b.utility_tile(), b.proto->util.util_consume, ctx);
        });
        affected = profiler.scope("remove any util providers", [&] {
            return utilities_.remove_providers(b.utility_tile(), b.proto->util.util_provide);
        });
    });
    profiler.scope("check utils affected", [&] { check_utils_affected(affected); });
}

} // namespace quarvane::sim
