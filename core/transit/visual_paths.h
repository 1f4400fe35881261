#pragma once

// Visual paths: how much stored path amount crosses each side of each tile, by mode, and where paths
// begin or end.

#include "core/base/json/describe.h"
#include "core/transit/paths.h"

#include <array>
#include <map>
#include <set>
#include <span>
#include <unordered_map>

namespace quarvane {

struct VisualPathsStub {
    std::map<TransitMode, uint64_t> counts_by_mode;
    friend bool operator==(const VisualPathsStub&, const VisualPathsStub&) = default;

    static constexpr auto json_record() {
        return json::record<VisualPathsStub>("VisualPathsStub",
                                             json::field("counts_by_mode", &VisualPathsStub::counts_by_mode));
    }
};

struct VisualPathsTile {
    // Left, up, right, down.
    std::array<VisualPathsStub, 4> lurd;
    friend bool operator==(const VisualPathsTile&, const VisualPathsTile&) = default;

    static constexpr auto json_record() {
        return json::record<VisualPathsTile>("VisualPathsTile", json::field("lurd", &VisualPathsTile::lurd));
    }
};

// The answer to the PathsThru and PathsEnd subscriptions. In JSON each map is a list of [tile, value]
// pairs, in the map's order.
struct VisualPaths {
    std::unordered_map<TilePos, VisualPathsTile, TileHash> by_tile;
    std::unordered_map<TilePos, std::set<TransitMode>, TileHash> ends_by_mode;
    friend bool operator==(const VisualPaths&, const VisualPaths&) = default;

    static constexpr auto json_record() {
        return json::record<VisualPaths>("VisualPaths", json::field("by_tile", &VisualPaths::by_tile),
                                         json::field("ends_by_mode", &VisualPaths::ends_by_mode));
    }
};

// Sums the amounts of the listed stored paths per tile side and mode. A move along y counts on the two
// facing sides (the left tile's side toward the entered one, and the entered tile's opposite side); a
// move along x counts on the two far sides: from (0, 0) to (1, 0) on lurd[0] of (0, 0) and lurd[2] of
// (1, 0). Side 0 is thus the side a stub toward x + 1 is drawn from. An id listed twice counts twice.
VisualPaths visual_paths_build(const PathsStorage& storage, std::span<const PathId> ids);

} // namespace quarvane
