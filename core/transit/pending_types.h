#pragma once

// Kernel types the base library does not have on this branch yet; replaced by its headers when they
// land. The transit lot prototypes come from the prototype library.

#include "core/protos/transit_lot_proto.h"

#include <cstdint>

namespace quarvane {

struct TilePos {
    int32_t x = 0;
    int32_t y = 0;
    friend bool operator==(const TilePos&, const TilePos&) = default;
};

enum class SurveyMarketType : uint8_t { Passenger, Freight };

} // namespace quarvane
