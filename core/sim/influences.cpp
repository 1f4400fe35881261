#include "core/sim/influences.h"

#include <fmt/format.h>

#include "core/base/broken_invariant.h"

namespace quarvane::sim {

namespace {

// 32-bit two's-complement arithmetic that wraps instead of overflowing.
constexpr std::int32_t wrap_add(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
constexpr std::int32_t wrap_sub(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
constexpr std::int32_t wrap_mul(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}
// Division truncating toward zero; INT32_MIN / -1 wraps to INT32_MIN. The divisor is never 0.
constexpr std::int32_t wrap_div(std::int32_t a, std::int32_t b) {
    if (b == -1) {
        return wrap_sub(0, a);
    }
    return a / b;
}

// Distance in whole tiles from the square [0, w) along one axis.
constexpr std::int64_t axis_distance(std::int64_t offset, std::int64_t w) {
    if (offset < 0) {
        return -offset;
    }
    if (offset < w) {
        return 0;
    }
    return offset - w + 1;
}

} // namespace

std::int32_t InfluenceLayer::value_at(TilePos t) const {
    auto it = values_.find(t);
    return it == values_.end() ? 0 : it->second;
}

std::vector<TilePos> InfluenceLayer::stamp(TilePos corner, std::int32_t w, std::int32_t r,
                                           std::int32_t intensity) {
    if (w > max_influence_extent || w < -max_influence_extent || r > max_influence_extent ||
        r < -max_influence_extent) {
        broken_invariant(fmt::format("influence footprint width {} or radius {} out of range", w, r));
    }
    std::vector<TilePos> written;
    const std::int32_t R = wrap_mul(r, r);
    // Offsets run from -r to w + r - 1 on both axes; taken in 64 bits so the bounds cannot overflow.
    const std::int64_t lo = -static_cast<std::int64_t>(r);
    const std::int64_t hi = static_cast<std::int64_t>(w) + r - 1;
    for (std::int64_t j = lo; j <= hi; ++j) {
        // |dy| and |dx| never exceed |r| here, so they fit in 32 bits.
        const auto dy = static_cast<std::int32_t>(axis_distance(j, w));
        for (std::int64_t k = lo; k <= hi; ++k) {
            const auto dx = static_cast<std::int32_t>(axis_distance(k, w));
            const std::int32_t D = wrap_add(wrap_mul(dx, dx), wrap_mul(dy, dy));
            const std::int32_t left = wrap_sub(R, D);
            // R = 0 can only pass this test through a wrapped D; such a radius writes nothing.
            if (left <= 0 || R == 0) {
                continue;
            }
            const std::int32_t g = wrap_div(wrap_mul(left, intensity), R);
            // Coordinates wrap at the ends of the 32-bit range, like every tile offset.
            const TilePos tile{
                static_cast<std::int32_t>(static_cast<std::uint32_t>(corner.x) +
                                          static_cast<std::uint32_t>(static_cast<std::int32_t>(k))),
                static_cast<std::int32_t>(static_cast<std::uint32_t>(corner.y) +
                                          static_cast<std::uint32_t>(static_cast<std::int32_t>(j)))};
            std::int32_t value;
            auto it = values_.find(tile);
            if (it == values_.end()) {
                value = g;
                if (value != 0) {
                    values_.emplace(tile, value);
                }
            } else {
                value = wrap_add(it->second, g);
                if (value != 0) {
                    it->second = value;
                } else {
                    values_.erase(it);
                }
            }
            on_change_(tile, value);
            written.push_back(tile);
        }
    }
    return written;
}

AoeUniverse::AoeUniverse(const InfluenceSink& sink)
    : layers_{InfluenceLayer([sink](TilePos t, std::int32_t v) {
                  sink(Pollution{{t, v}});
              }),
              InfluenceLayer([sink](TilePos t, std::int32_t v) {
                  sink(FireSafety{{t, v}});
              }),
              InfluenceLayer([sink](TilePos t, std::int32_t v) {
                  sink(Healthcare{{t, v}});
              }),
              InfluenceLayer([sink](TilePos t, std::int32_t v) {
                  sink(CrimeSafety{{t, v}});
              }),
              InfluenceLayer([sink](TilePos t, std::int32_t v) {
                  sink(Education{{t, v}});
              })} {}

bool AoeUniverse::reqs_met(const InfluenceLimits& limits, TilePos t) const {
    return layer(InfluenceKind::pollution).value_at(t) <= limits.max_pollution &&
           layer(InfluenceKind::fire_safety).value_at(t) >= limits.min_fire_safety &&
           layer(InfluenceKind::healthcare).value_at(t) >= limits.min_healthcare;
}

void AoeUniverse::stamp_building(TilePos anchor, const InfluenceImpacts& impacts, bool removing,
                                 const std::function<void(const InfluenceChange&)>& on_change) {
    for (InfluenceKind kind : all_influence_kinds) {
        const auto& impact = impacts[static_cast<std::size_t>(kind)];
        if (!impact) {
            continue;
        }
        const std::int32_t intensity = removing ? wrap_sub(0, impact->intensity) : impact->intensity;
        // Judged on the prototype's intensity: removing a building helps exactly where placing it hurt
        // (an intensity of 0 counts as harmful both ways).
        const bool beneficial = removing
                                    ? impact->intensity != 0 && !influence_beneficial(kind, impact->intensity)
                                    : influence_beneficial(kind, impact->intensity);
        InfluenceChange change{
            kind, layer(kind).stamp(anchor, impact->footprint_width, impact->radius, intensity), beneficial};
        on_change(change);
    }
}

} // namespace quarvane::sim
