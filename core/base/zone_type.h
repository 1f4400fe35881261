/*
 * Declares the three zone kinds and gives json_enum their type name and two lists of JSON
 * spellings.
 */
#pragma once

#include "core/base/json/describe.h"

#include <cstdint>

namespace quarvane {

enum class ZoneType : std::uint8_t { Residential, Commercial, Industrial };

constexpr auto json_enum(ZoneType) {
    return json::EnumNames<ZoneType, 3>{
        "ZoneType", {"residential", "commercial", "industrial"}, {"Residential", "Commercial", "Industrial"}};
}

} // namespace quarvane
