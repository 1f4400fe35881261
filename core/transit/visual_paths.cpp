#include "core/transit/visual_paths.h"

namespace quarvane {

namespace {

// The side d of a move from a to b (on different tiles): the entered tile counts it on side d and the
// left tile on side d ^ 2. Along y that is the facing pair (a's down side and b's up side for a move
// downward); along x it is the far pair (a's left side and b's right side for a move to the right), as
// the stubs are drawn and read on the wire: stub 0 points toward x + 1.
unsigned move_side(const PathStep& a, const PathStep& b) {
    if (b.x > a.x) return 2;
    if (b.x < a.x) return 0;
    return b.y > a.y ? 1 : 3;
}

} // namespace

VisualPaths visual_paths_build(const PathsStorage& storage, std::span<const PathId> ids) {
    VisualPaths out;
    for (PathId id : ids) {
        const StoredPath& stored = storage.get(id);
        // Amounts are summed as unsigned 64-bit values of their 32-bit pattern.
        const uint64_t a = static_cast<uint32_t>(stored.amount);
        const auto& steps = stored.path.steps;
        for (size_t i = 0; i + 1 < steps.size(); ++i) {
            const PathStep& from = steps[i];
            const PathStep& to = steps[i + 1];
            if (from.x == to.x && from.y == to.y) continue; // a change of mode crosses no side
            const unsigned d = move_side(from, to);
            out.by_tile[TilePos{from.x, from.y}].lurd[d ^ 2].counts_by_mode[from.mode] += a;
            out.by_tile[TilePos{to.x, to.y}].lurd[d].counts_by_mode[to.mode] += a;
        }
        if (!steps.empty()) {
            out.ends_by_mode[TilePos{steps.front().x, steps.front().y}].insert(steps.front().mode);
            out.ends_by_mode[TilePos{steps.back().x, steps.back().y}].insert(steps.back().mode);
        }
    }
    return out;
}

} // namespace quarvane
