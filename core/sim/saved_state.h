#pragma once

// What a save keeps of the simulation beyond its buildings: the state that the city's history made and
// that no replay of the buildings could make again. Which buildings stand under construction or
// abandoned and since when, which building supplies which over which path, and the growth work still
// waiting. A load that has it continues the saved city; one without it (an older save) reconnects the
// buildings afresh.

#include "core/base/json/describe.h"
#include "core/base/tile_pos.h"
#include "core/base/transit_mode.h"
#include "core/protos/transit_lot_def.h" // Footprint

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quarvane::sim {

// One market connection: the building whose demand it meets, the building that delivers, the amount and
// the path between them, in the order the simulation keeps it (from the reached end back to the start).
// The path is its first tile and one character per step: the step's mode and whether it stays on the
// tile before it (a change of mode) or moves to its left, upper, right or lower neighbour. A city keeps
// tens of thousands of such paths; a character a step keeps its save small.
struct SavedConnection {
    std::string market;
    TilePos receiver;
    TilePos supplier;
    std::uint32_t amount = 0;
    std::uint32_t capacity = 0;
    TilePos from;
    std::string moves;

    friend bool operator==(const SavedConnection&, const SavedConnection&) = default;
    static constexpr auto json_record() {
        using C = SavedConnection;
        return json::record<C>("SavedConnection", json::field("market", &C::market),
                               json::field("receiver", &C::receiver), json::field("supplier", &C::supplier),
                               json::field("amount", &C::amount), json::field("capacity", &C::capacity),
                               json::field("from", &C::from), json::field("moves", &C::moves));
    }
};

// A path's steps in the saved form, and back; none for a form that names no path (an unknown
// character, no step at all, a step past the ends of the coordinate range).
struct SavedPathStep {
    std::int32_t x = 0;
    std::int32_t y = 0;
    TransitMode mode = TransitMode::GroundWalk;
    friend bool operator==(const SavedPathStep&, const SavedPathStep&) = default;
};
std::string encode_moves(const std::vector<SavedPathStep>& steps);
std::optional<std::vector<SavedPathStep>> decode_moves(TilePos from, std::string_view moves);

// A building under construction or abandoning, by its anchor and prototype, with the ticks at which that
// began on the saved clock.
struct SavedBuildingTimers {
    TilePos anchor;
    std::string proto_name;
    std::optional<std::uint64_t> construction_start;
    std::optional<std::uint64_t> abandonment_start;

    friend bool operator==(const SavedBuildingTimers&, const SavedBuildingTimers&) = default;
    static constexpr auto json_record() {
        using B = SavedBuildingTimers;
        return json::record<B>("SavedBuildingTimers", json::field("anchor", &B::anchor),
                               json::field("proto_name", &B::proto_name),
                               json::field("construction_start", &B::construction_start),
                               json::field("abandonment_start", &B::abandonment_start));
    }
};

// A place waiting for zone growth: [tile, [width, height]] in a file.
struct SavedRecheck {
    TilePos anchor;
    Footprint footprint{};

    friend bool operator==(const SavedRecheck&, const SavedRecheck&) = default;
    static constexpr auto json_record() {
        return json::tuple_record<SavedRecheck>("SavedRecheck", &SavedRecheck::anchor,
                                                &SavedRecheck::footprint);
    }
};

struct SimSavedState {
    // The simulation's clock when the save was made; the starts above count on it.
    std::uint64_t tick = 0;
    std::vector<SavedBuildingTimers> timers;
    std::vector<SavedConnection> connections;
    // The waiting places in the order they arrived, and whether the next one is taken by least
    // displaced tax rather than by arrival.
    std::vector<SavedRecheck> rechecks;
    bool rechecks_heap_turn = false;
    std::vector<TilePos> burst_roots;

    friend bool operator==(const SimSavedState&, const SimSavedState&) = default;
    static constexpr auto json_record() {
        using S = SimSavedState;
        return json::record<S>("SimSavedState", json::field("tick", &S::tick),
                               json::field("timers", &S::timers).defaulted(),
                               json::field("connections", &S::connections).defaulted(),
                               json::field("rechecks", &S::rechecks).defaulted(),
                               json::field("rechecks_heap_turn", &S::rechecks_heap_turn).defaulted(),
                               json::field("burst_roots", &S::burst_roots).defaulted());
    }
};

// The saved timers by anchor; of two for one anchor the later counts.
std::unordered_map<TilePos, const SavedBuildingTimers*> saved_timers_by_anchor(const SimSavedState& saved);

} // namespace quarvane::sim
