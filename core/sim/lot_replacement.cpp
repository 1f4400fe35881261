// Replacing the transit lot on some tiles: stored paths that the new lot does not let pass are
// disconnected, and the lot's tile becomes a burst root.

#include "core/sim/lot_replacement.h"

#include "core/sim/control_state.h"

#include "core/base/tile_offset.h"

#include <algorithm>

namespace quarvane::sim {

namespace {

// World side of `from` that faces `to` (0 left, 1 up, 2 right, 3 down).
unsigned side_towards(const PathStep& from, const PathStep& to) {
    // The x difference is tested before y. For example, a step from (5,5) to (5,4) gives side 1
    // (up), and from (5,5) to (6,5) gives side 2 (right).
    if (to.x < from.x) return 0;
    if (to.x > from.x) return 2;
    return to.y < from.y ? 1 : 3;
}

bool may_cross(const PlacedLot& lot, const PathStep& at, const PathStep& towards) {
    // thru_record looks up how the covered tile handles the step's mode; a null record means the
    // step cannot be on that tile.
    const TransitTileModeProto* mode = thru_record(lot.tile_at(at.x, at.y), at.mode);
    // lot_side turns the world side into the lot's own side for its rotation, which indexes
    // ingress_lurd.
    return mode != nullptr && mode->ingress_lurd[lot_side(side_towards(at, towards), lot.rotation)];
}

} // namespace

bool path_compatible_with_lot(const Path& path, const PlacedLot& lot) {
    for (std::size_t i = 1; i < path.steps.size(); ++i) {
        const PathStep& a = path.steps[i - 1];
        const PathStep& b = path.steps[i];
        // Two consecutive steps on one tile are a mode change. It matters only on a covered tile,
        // where a transfer from a's mode to b's mode must exist.
        if (a.x == b.x && a.y == b.y) {
            if (!lot.covers(a.x, a.y)) continue;
            const auto transfers = transfers_of(lot.tile_at(a.x, a.y), a.mode);
            if (std::none_of(transfers.begin(), transfers.end(),
                             [&](const TransitTileTransferProto& t) { return t.to_mode == b.mode; }))
                return false;
            continue;
        }
        // A move is checked from each end, so a path that only enters or only leaves the lot is
        // still tested.
        if (lot.covers(a.x, a.y) && !may_cross(lot, a, b)) return false;
        if (lot.covers(b.x, b.y) && !may_cross(lot, b, a)) return false;
    }
    // A path with fewer than two steps has no pairs to test and counts as compatible.
    return true;
}

// Asks the chunk index for the stored paths that pass through the lot, disconnects each one the
// lot no longer lets through, and returns the tiles that disconnect_path gathered.
std::unordered_set<TilePos> ControlState::clear_paths_from_lot(const PlacedLot& lot, Profiler& profiler) {
    std::unordered_set<TilePos> abandoned;
    const std::vector<PathId> ids = profiler.scope("paths thru lot", [&] {
        return transit_.paths_by_chunk().paths_thru_lot(transit_.paths_storage(), lot);
    });
    for (const PathId id : ids) {
        const Path& path = profiler.scope(
            "get path by id", [&]() -> const Path& { return transit_.paths_storage().get(id).path; });
        const bool ok = profiler.scope("check compat", [&] { return path_compatible_with_lot(path, lot); });
        if (!ok) profiler.scope("disconnect path", [&] { disconnect_path(id, abandoned); });
    }
    return abandoned;
}

// Incompatible paths are disconnected before the lot joins the transit world. After that,
// connection inputs are marked changed and the lot's origin becomes a burst root.
std::unordered_set<TilePos> ControlState::place_transit_lot(const PlacedLotHandle& lot, Profiler& profiler) {
    auto abandoned =
        profiler.scope("clear_paths_from_lot", [&] { return clear_paths_from_lot(*lot, profiler); });
    profiler.scope("transit_world.place_lot", [&] { transit_.place_lot(lot); });
    connection_inputs_changed();
    // cheapest_crossing_ can only drop here; removing a lot leaves it unchanged.
    cheapest_crossing_ = std::min(cheapest_crossing_, cheapest_time_cost(*lot->proto));
    profiler.scope("recheck_all_reachable", [&] { burst_roots_.add(lot->origin); });
    return abandoned;
}

// Each tile of the old rectangle is tested as a lone rotation-0 lot of the replacement prototype,
// so paths are judged tile by tile against what takes the old lot's place.
std::unordered_set<TilePos> ControlState::remove_transit_lot(const PlacedLot& lot,
                                                             const TransitLotProtoRef& replacement,
                                                             Profiler& profiler) {
    std::unordered_set<TilePos> abandoned;
    const auto [w, h] = lot.extent();
    // Column by column (x outer, y inner), not in TileRect's row order: the order decides which
    // connection is broken first.
    for (std::int32_t dx = 0; dx < w; ++dx) {
        for (std::int32_t dy = 0; dy < h; ++dy) {
            const std::optional<TilePos> at = clipped_offset(lot.origin, dx, dy);
            // Offsets for which clipped_offset yields no tile are skipped.
            if (!at) continue;
            const PlacedLot free_tile{replacement, *at, 0};
            auto some = profiler.scope("clear_paths_from_lot",
                                       [&] { return clear_paths_from_lot(free_tile, profiler); });
            // A tile abandoned by several of these clears is kept once in the set.
            abandoned.insert(some.begin(), some.end());
        }
    }
    // The old lot leaves the transit world only after every one of its tiles has been cleared.
    profiler.scope("transit_world.remove_lot", [&] { transit_.remove_lot(lot); });
    connection_inputs_changed();
    profiler.scope("recheck all reachable", [&] { burst_roots_.add(lot.origin); });
    return abandoned;
}

} // namespace quarvane::sim
