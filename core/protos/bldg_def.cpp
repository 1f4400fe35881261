#include "core/protos/bldg_def.h"

#include <fmt/format.h>

#include <array>
#include <limits>
#include <utility>

namespace quarvane {

std::optional<std::string> bldg_def_fault(const BldgDef& def) {
    // The simulation's placement map covers a square of the first side, so an oblong building would
    // leave tiles unmapped or claim its neighbours'.
    if (def.footprint[0] != def.footprint[1]) {
        return fmt::format("footprint [{}, {}] is not square", def.footprint[0], def.footprint[1]);
    }
    if (auto e = transit_lot_shape_error(def.transit, def.footprint)) return e;

    constexpr std::uint64_t kMaxI32 = std::numeric_limits<std::int32_t>::max();
    const std::array<std::pair<std::string_view, const std::optional<ImpactDef>*>, 5> impacts{{
        {"pollution", &def.pollution},
        {"fire-safety", &def.fire_safety},
        {"healthcare", &def.healthcare},
        {"crime-safety", &def.crime_safety},
        {"education", &def.education},
    }};
    for (const auto& [key, impact] : impacts) {
        if (!*impact) continue;
        if ((*impact)->radius > kMaxI32) {
            return fmt::format("{} radius {} is beyond {}", key, (*impact)->radius, kMaxI32);
        }
        if ((*impact)->strength > kMaxI32) {
            return fmt::format("{} strength {} is beyond {}", key, (*impact)->strength, kMaxI32);
        }
    }

    if (def.construct_time > std::numeric_limits<std::uint64_t>::max() / 5) {
        return fmt::format("construct-time {} is too large: its abandonment time overflows",
                           def.construct_time);
    }

    // Tile limits are kept doubled in 32 bits, since a path counts twice on every tile it crosses.
    constexpr std::uint32_t kMaxLimit = std::numeric_limits<std::uint32_t>::max() / 2;
    for (std::size_t i = 0; i < def.transit.thru.size(); ++i) {
        const auto& layer = def.transit.thru[i];
        if (!layer.each_tile_limit) continue;
        if (*layer.each_tile_limit > kMaxLimit) {
            return fmt::format("each_tile_limit {} of thru layer {} is beyond {}", *layer.each_tile_limit, i,
                               kMaxLimit);
        }
        // Traffic figures divide by the car limit.
        if (*layer.each_tile_limit == 0) {
            for (TransitMode m : layer.modes) {
                if (m == TransitMode::GroundCar) {
                    return fmt::format("thru layer {} gives GroundCar an each_tile_limit of 0", i);
                }
            }
        }
    }
    return std::nullopt;
}

} // namespace quarvane
