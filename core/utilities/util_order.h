#pragma once

#include <array>
#include <string_view>

#include "core/base/util_id.h"

namespace quarvane {

// The utilities in the order every walk over them takes: water, sewer, power.
inline constexpr std::array<UtilId, kUtilCount> all_util_ids{UtilId::Water, UtilId::Sewer, UtilId::Power};

// The utility's name in messages and diagnostics ("water", ...).
constexpr std::string_view util_id_name(UtilId u) {
    return json_enum(u).names[index_of(u)];
}

} // namespace quarvane
