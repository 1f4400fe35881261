#pragma once

#include "core/base/json/describe.h"

#include <cstddef>
#include <cstdint>

namespace quarvane {

// The utility kinds; the value is the index (0 to 2) of per-utility tables.
enum class UtilId : std::uint8_t { Water, Sewer, Power };

inline constexpr std::size_t kUtilCount = 3;

constexpr std::size_t index_of(UtilId u) {
    return static_cast<std::size_t>(u);
}

constexpr auto json_enum(UtilId) {
    return json::EnumNames<UtilId, 3>{"UtilId", {"water", "sewer", "power"}, {"Water", "Sewer", "Power"}};
}

} // namespace quarvane
