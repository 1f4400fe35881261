/*
 * Acts on one layer's stamp: a beneficial change queues growth rechecks on the written tiles, and
 * a harmful one checks the buildings standing on them for abandonment.
 */
#include "core/sim/influence_change.h"

namespace quarvane::sim {

void apply_influence_change(const InfluenceChange& change, const AoeUniverse& universe,
                            RecheckContext& rechecks, InfluenceChangeHooks& hooks) {
    if (change.retry_growth) {
        for (TilePos t : change.tiles) {
            rechecks.queue_rechecks(t);
        }
        return;
    }
    for (TilePos t : change.tiles) {
        auto b = hooks.building_at(t);
        // Limits are tested at the building's anchor, not at the written tile t.
        if (b && !b->abandoning && !universe.reqs_met(b->limits, b->anchor)) {
            hooks.start_abandonment(b->anchor);
        }
    }
}

} // namespace quarvane::sim
