/*
 * Eleven transit modes, each with an array index and a JSON name; the name list in json_enum
 * follows the enum's order.
 */
#pragma once

#include "core/base/json/describe.h"

#include <cstddef>
#include <cstdint>

namespace quarvane {

// The transit modes, in index order.
enum class TransitMode : std::uint8_t {
    GroundWalk,
    GroundCar,
    GroundBus,
    GroundPushcart,
    GroundTruck,
    ElWalk,
    ElCar,
    ElBus,
    ElPushcart,
    ElTruck,
    UnderRail,
};

// Must equal the number of enumerators, since it also sizes the JSON name list.
inline constexpr std::size_t kTransitModeCount = 11;

constexpr std::size_t index_of(TransitMode m) {
    return static_cast<std::size_t>(m);
}

constexpr auto json_enum(TransitMode) {
    return json::EnumNames<TransitMode, kTransitModeCount>{
        "TransitMode",
        {"GroundWalk", "GroundCar", "GroundBus", "GroundPushcart", "GroundTruck", "ElWalk", "ElCar", "ElBus",
         "ElPushcart", "ElTruck", "UnderRail"}};
}

} // namespace quarvane
