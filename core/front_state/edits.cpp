/*
 * Applies each kind of city edit to the front state, keeping the local tables of buildings, zones,
 * conduits and subway tiles and their upkeep in step. When `send` is true, each method also
 * forwards the same edit to the simulation as a control message. apply_edit turns a wire edit into
 * one of these calls, looking its prototype up by name. apply_replication does the same for a
 * server's replication with sending off, and sets the balance directly. Placements first pass
 * accepts_range, so a tile beyond the edit reach is refused with a log line and nothing changes.
 */
#include "core/base/broken_invariant.h"
#include "core/base/log_line.h"
#include "core/base/tile_offset.h"
#include "core/front_state/front_state.h"
#include "core/front_state/money.h"
#include "core/sim/coordinate_range.h"
#include "core/transit/placed_lot.h"

#include <fmt/format.h>

#include <optional>
#include <type_traits>

namespace quarvane::front_state {

namespace {

// Where a building's utility conduits go: the corner of its lot that the rotation brings to the origin.
// A lot clips at the ends of the coordinate range like every rectangle: a corner past the end is none.
std::optional<TilePos> conduit_corner(TilePos origin, std::uint8_t rotation, const Footprint& footprint) {
    // f0 and f1 are the footprint's two extents. For a footprint of {3, 2}, rotation 1 gives
    // offset (1, 0), rotation 2 gives (2, 1) and rotation 3 gives (0, 2); rotation 0, and any
    // other value, is the origin itself.
    const std::int32_t f0 = footprint[0];
    const std::int32_t f1 = footprint[1];
    switch (rotation) {
    case 1:
        return clipped_offset(origin, f1 - 1, 0);
    case 2:
        return clipped_offset(origin, f0 - 1, f1 - 1);
    case 3:
        return clipped_offset(origin, 0, f0 - 1);
    default:
        return origin;
    }
}

} // namespace

void FrontState::place_building(const BldgProtoRef& proto, std::int32_t x, std::int32_t y,
                                std::uint8_t rotation, bool under_construction, bool send) {
    // A null prototype stops the program through broken_invariant, while a bad rotation below is
    // only refused.
    if (!proto) broken_invariant("placement without a prototype");
    if (rotation > 3) {
        // The simulation refuses such a placement too; an edit from a peer must not stop the program.
        if (admitted(line_gate_))
            print_out("(Front State) Refusing placement of '{}' with rotation {}.", proto->name, rotation);
        return;
    }
    const TilePos origin{x, y};
    // The range check covers the lot as rotated_extent gives it for this rotation, anchored at the
    // origin.
    const auto [w, h] = rotated_extent(proto->footprint(), rotation);
    if (!accepts_range(fmt::format("placement of '{}'", proto->name), origin, w, h)) return;
    // The lot is cleared first. Each tile loses its zone (the version changes only if one was
    // there), the simulation is told the tile is unzoned, and any player-placed building found
    // there is demolished, so all of this reaches the simulation ahead of the PlaceBuilding
    // message below.
    for_each_footprint_tile(origin, footprint_width(*proto), [&](TilePos tile) {
        if (city_.zones.erase(tile) != 0) zones_version_ = new_table_version();
        if (send) send_sim(SimControlMsg::ZoneChange{tile, std::nullopt});
        if (city_.player_placed.find(tile) != nullptr) demolish_building(tile.x, tile.y, send);
    });
    // Each utility the building provides in a nonzero amount gets a conduit at the corner. A
    // corner clipped off the range gets none, and place_conduit leaves an existing conduit as it
    // is and adds no second upkeep.
    for (const auto& [util, amount] : proto->util.util_provide) {
        if (amount == 0) continue;
        if (const auto corner = conduit_corner(origin, rotation, proto->footprint())) {
            place_conduit(util, corner->x, corner->y, send);
        }
    }
    // The local record comes last, after the demolitions above, so forgetting an old building on
    // the lot cannot remove this one; the placement tick is the clock's current count.
    if (send) send_sim(SimControlMsg::PlaceBuilding{proto, origin, rotation, under_construction});
    city_.player_placed.place_new(proto, origin, rotation, under_construction, clock_.tick_count());
}

bool FrontState::accepts_range(std::string_view what, TilePos anchor, std::int32_t w, std::int32_t h) const {
    // edit_reach_ is computed from the prototypes at construction; a refusal is logged through
    // line_gate_ and changes nothing.
    if (sim::within_coordinate_range(anchor, w, h, edit_reach_)) return true;
    if (admitted(line_gate_))
        print_out("(Front State) Refusing {} at ({}, {}): beyond the coordinate range.", what, anchor.x,
                  anchor.y);
    return false;
}

void FrontState::demolish_building(std::int32_t x, std::int32_t y, bool send) {
    // Removes any player-placed record at this tile; a tile with none is left as it is.
    city_.player_placed.forget(TilePos{x, y});
    // Sent whatever stood here: a simulation-placed building is removed by the simulation and reported.
    if (send) send_sim(SimControlMsg::DemolishBuilding{TilePos{x, y}});
}

void FrontState::zone_change(std::int32_t x, std::int32_t y, std::optional<ZoneType> zone, bool send) {
    const TilePos tile{x, y};
    // Clearing a zone skips the range and building checks and is sent even when the tile had no
    // zone.
    if (!zone) {
        if (city_.zones.erase(tile) != 0) zones_version_ = new_table_version();
    } else {
        // A zone is never set under a player-placed building; such a request is dropped without a
        // message to the simulation.
        if (city_.player_placed.find(tile) != nullptr) return;
        if (!accepts_range("a zone", tile)) return;
        // try_emplace inserts only for a new tile, and the version changes only for a new or
        // different zone; robin_map lets the stored value be written only through it.value().
        const auto [it, inserted] = city_.zones.try_emplace(tile, *zone);
        if (inserted || it->second != *zone) {
            it.value() = *zone;
            zones_version_ = new_table_version();
        }
    }
    if (send) send_sim(SimControlMsg::ZoneChange{tile, zone});
}

bool FrontState::place_conduit(UtilId util, std::int32_t x, std::int32_t y, bool send) {
    if (!accepts_range("a conduit", TilePos{x, y})) return false;
    // A duplicate returns false before the upkeep is touched, so conduit_upkeep_ holds each
    // conduit's monthly expense once; true means a new conduit.
    if (!conduits_[util_index(util)].insert(TilePos{x, y}).second) return false;
    conduit_upkeep_ = wrapping_add(conduit_upkeep_, conduit_expense(util));
    if (send) send_sim(SimControlMsg::PlaceConduit{util, TilePos{x, y}});
    return true;
}

void FrontState::demolish_conduit(UtilId util, std::int32_t x, std::int32_t y, bool send) {
    // Only an existing conduit is removed and sent, and its expense comes back out of the upkeep,
    // mirroring place_conduit.
    if (conduits_[util_index(util)].erase(TilePos{x, y}) == 0) return;
    conduit_upkeep_ = wrapping_sub(conduit_upkeep_, conduit_expense(util));
    if (send) send_sim(SimControlMsg::DemolishConduit{util, TilePos{x, y}});
}

void FrontState::place_subway(std::int32_t x, std::int32_t y, bool send) {
    // A subway is refused, silently, under a standing building whose transit prototype already has
    // something underground.
    if (auto standing = building_at(x, y)) {
        if (standing->building->proto->transit_proto->anything_underground) return;
    }
    if (!accepts_range("a subway", TilePos{x, y})) return;
    // As with conduits, a repeated tile adds no upkeep and sends nothing.
    if (!subway_tiles_.insert(TilePos{x, y}).second) return;
    subway_upkeep_ = wrapping_add(subway_upkeep_, subway_expense());
    if (send) send_sim(SimControlMsg::PlaceSubway{TilePos{x, y}});
}

void FrontState::demolish_subway(std::int32_t x, std::int32_t y, bool send) {
    if (subway_tiles_.erase(TilePos{x, y}) == 0) return;
    subway_upkeep_ = wrapping_sub(subway_upkeep_, subway_expense());
    if (send) send_sim(SimControlMsg::DemolishSubway{TilePos{x, y}});
}

void FrontState::set_time_scale(std::uint8_t scale, bool send) {
    // The simulation gets the new scale before the local clock changes and TimeScaleChanged goes
    // out.
    if (send) send_sim(SimControlMsg::SetTimeScale{scale});
    set_clock_scale(scale);
}

void FrontState::deduct_cash(std::int64_t amount) {
    // Unlike the edits, a deduction always goes to the simulation, and the new balance is
    // replicated first when there is an event channel.
    treasury_balance_ = wrapping_sub(treasury_balance_, amount);
    if (events_)
        send_event(FrontEvent::Replication{FrontReplication::TreasuryBalanceUpdate{treasury_balance_}});
    send_sim(SimControlMsg::DeductCash{amount});
}

void FrontState::apply_edit(const Edit& edit, bool send) {
    using E = Edit;
    std::visit(
        [&]<class M>(const M& m) {
            // Each kind goes to its method with the caller's send flag; a placement first resolves
            // its prototype name in this state's own set.
            if constexpr (std::is_same_v<M, E::PlaceBuilding>) {
                BldgProtoRef proto = protos_->find(m.proto_name);
                if (!proto) {
                    // Peer data: a server of another version may know prototypes this client lacks.
                    print_out("(Front State) Skipping replicated placement of unknown '{}'.",
                              bounded_plain(m.proto_name));
                    return;
                }
                place_building(proto, m.tile.x, m.tile.y, m.rotation, m.under_construction, send);
            } else if constexpr (std::is_same_v<M, E::DemolishBuilding>) {
                demolish_building(m.tile.x, m.tile.y, send);
            } else if constexpr (std::is_same_v<M, E::ZoneChange>) {
                zone_change(m.tile.x, m.tile.y, m.zone, send);
            } else if constexpr (std::is_same_v<M, E::DemolishConduit>) {
                demolish_conduit(m.util, m.tile.x, m.tile.y, send);
            } else if constexpr (std::is_same_v<M, E::PlaceConduit>) {
                place_conduit(m.util, m.tile.x, m.tile.y, send);
            } else if constexpr (std::is_same_v<M, E::SetTimeScale>) {
                set_time_scale(m.scale, send);
            } else if constexpr (std::is_same_v<M, E::PlaceSubway>) {
                place_subway(m.tile.x, m.tile.y, send);
            } else if constexpr (std::is_same_v<M, E::DemolishSubway>) {
                demolish_subway(m.tile.x, m.tile.y, send);
            } else {
                // This fails only when a kind of edit has no branch, so adding a kind to
                // edit::Variant breaks the build until it is handled here.
                static_assert(std::is_same_v<M, void>, "every edit is handled");
            }
        },
        edit.value);
}

void FrontState::apply_replication(FrontReplication replication) {
    // The server's balance replaces the local one outright. An edit is applied with send false, so
    // only this front state's tables change.
    if (auto* balance = std::get_if<FrontReplication::TreasuryBalanceUpdate>(&replication.value)) {
        treasury_balance_ = balance->balance;
    } else if (std::optional<Edit> edit = edit_of(std::move(replication.value))) {
        apply_edit(*edit, false);
    }
}

bool FrontState::accepts_subscription(TilePos tile) const {
    // A subscription tile is held to the same edit reach as an edit and is logged the same way
    // when refused.
    return accepts_range("a subscription", tile);
}

} // namespace quarvane::front_state
