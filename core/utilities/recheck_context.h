#pragma once

#include "core/base/tile_pos.h"

namespace quarvane {

// Where the networks ask zone growth to look again: a network with capacity to spare names every tile
// within reach of it. The simulation implements this with its zone map and recheck queue.
class RecheckContext {
public:
    virtual void queue_rechecks(TilePos tile) = 0;

protected:
    ~RecheckContext() = default;
};

} // namespace quarvane
