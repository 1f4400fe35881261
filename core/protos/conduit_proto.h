#pragma once

// The conduit piece of each utility, as the loaded prototype set holds it.

#include "core/base/util_id.h"
#include "core/protos/load_protos.h"

#include <string_view>

namespace quarvane {

// "utility/water-pipe.x.bldg.json", "utility/sewer-pipe.x.bldg.json" or "utility/power-wire.x.bldg.json".
std::string_view conduit_proto_name(UtilId util);

// The utility's conduit prototype in the set; a set without it is a broken invariant. Also called off
// the simulation thread (conduit costs, drawing), on the shared read-only set.
BldgProtoRef conduit_proto(UtilId util, const AllProtos& protos);

} // namespace quarvane
