#pragma once

#include <cstdint>

namespace quarvane {

enum class ZoneType : std::uint8_t { residential = 0, commercial = 1, industrial = 2 };

} // namespace quarvane
