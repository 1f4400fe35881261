#pragma once

#include <functional>
#include <unordered_set>
#include <utility>
#include <variant>

#include "core/base/tile_pos.h"
#include "core/sim/overlay_records.h"

namespace quarvane::sim {

using BurstRootSink = std::function<void(const std::variant<RecheckFromQueue, RecheckFromsFlush>&)>;

// Tiles of transit lots from which a burst of rechecks is still to be generated.
class BurstRoots {
public:
    explicit BurstRoots(BurstRootSink sink) : sink_(std::move(sink)) {}

    // Announces the tile, then adds it.
    void add(TilePos tile) {
        sink_(RecheckFromQueue{tile});
        roots_.insert(tile);
    }

    // Empties the set and announces it; returns what it held.
    std::unordered_set<TilePos> flush() {
        std::unordered_set<TilePos> taken = std::exchange(roots_, {});
        sink_(RecheckFromsFlush{});
        return taken;
    }

    const std::unordered_set<TilePos>& roots() const noexcept { return roots_; }
    bool empty() const noexcept { return roots_.empty(); }

private:
    BurstRootSink sink_;
    std::unordered_set<TilePos> roots_;
};

} // namespace quarvane::sim
