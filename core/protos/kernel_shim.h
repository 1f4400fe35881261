#pragma once

// Stand-ins for the kernel enumerations until core/base provides them; removed on that merge.

#include <cstdint>

namespace quarvane {

enum class ZoneType : std::uint8_t { residential, commercial, industrial };
enum class UtilId : std::uint8_t { water, sewer, power };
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

} // namespace quarvane
