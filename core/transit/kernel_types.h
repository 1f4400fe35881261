#pragma once

// The kernel types and transit lot prototypes the transit world is built on.

#include "core/base/survey_market_type.h"
#include "core/base/tile_pos.h"
#include "core/protos/transit_lot_proto.h"
