#pragma once

// What one recheck plans before it changes anything: where a newcomer would stand in each rotation
// parity, and the best-paying prototypes whose requirements would be met there.

#include "core/base/tile_pos.h"
#include "core/base/zone_type.h"
#include "core/protos/bldg_proto.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace quarvane::sim {

// One rotation parity of a recheck key's rectangle: its zone (none unless every tile has it), the
// anchors of the buildings in the way and the property tax they pay.
struct ZoneDest {
    std::optional<ZoneType> zone;
    std::vector<TilePos> in_the_way;
    std::uint64_t displaced_tax = 0;
};

struct GrowthCandidate {
    BldgProtoRef proto;
    std::uint8_t rotation = 0;
};

struct GrowthPlan {
    // Index: rotation % 2.
    std::array<ZoneDest, 2> dests;
    // All at the best tax found; one is drawn at random.
    std::vector<GrowthCandidate> candidates;
};

} // namespace quarvane::sim
