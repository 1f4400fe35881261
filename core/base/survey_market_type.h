/*
 * Two survey market kinds, named in JSON by the strings in json_enum, listed in enum order.
 */
#pragma once

#include "core/base/json/describe.h"

#include <cstdint>

namespace quarvane {

enum class SurveyMarketType : std::uint8_t { Passenger, Freight };

constexpr auto json_enum(SurveyMarketType) {
    return json::EnumNames<SurveyMarketType, 2>{"SurveyMarketType", {"Passenger", "Freight"}};
}

} // namespace quarvane
