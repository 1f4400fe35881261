#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace quarvane {

// The three utilities; every loop over utilities runs in this order.
enum class UtilId : std::uint8_t { water = 0, sewer = 1, power = 2 };

inline constexpr std::array<UtilId, 3> all_util_ids{UtilId::water, UtilId::sewer, UtilId::power};

constexpr std::string_view util_id_name(UtilId u) {
    switch (u) {
    case UtilId::water:
        return "water";
    case UtilId::sewer:
        return "sewer";
    case UtilId::power:
        return "power";
    }
    return "?";
}

} // namespace quarvane
