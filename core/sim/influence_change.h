#pragma once

#include <optional>

#include "core/base/tile_pos.h"
#include "core/sim/influences.h"
#include "core/utilities/recheck_context.h"

namespace quarvane::sim {

// A standing building as the abandonment check of an influence change sees it.
struct InfluencedBuilding {
    TilePos anchor;
    bool abandoning = false;
    InfluenceLimits limits;
};

// The control state's side of an influence change: its buildings map and abandonment timers.
class InfluenceChangeHooks {
public:
    virtual std::optional<InfluencedBuilding> building_at(TilePos tile) const = 0;
    virtual void start_abandonment(TilePos anchor) = 0;

protected:
    ~InfluenceChangeHooks() = default;
};

// What follows one layer's stamp. A beneficial change lets zone growth retry every written tile; a
// harmful one starts the abandonment of each building on a written tile that no longer meets its
// limits at its anchor (once: a building already abandoning is left alone).
void apply_influence_change(const InfluenceChange& change, const AoeUniverse& universe,
                            RecheckContext& rechecks, InfluenceChangeHooks& hooks);

} // namespace quarvane::sim
