#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/base/tile_pos.h"
#include "core/protos/bldg_def.h"
#include "core/sim/overlay_records.h"

namespace quarvane::sim {

// The five influences, in universe order.
enum class InfluenceKind : std::uint8_t { pollution = 0, fire_safety, healthcare, crime_safety, education };

inline constexpr std::array<InfluenceKind, 5> all_influence_kinds{
    InfluenceKind::pollution, InfluenceKind::fire_safety, InfluenceKind::healthcare,
    InfluenceKind::crime_safety, InfluenceKind::education};

using InfluenceUpdate = std::variant<Pollution, FireSafety, Healthcare, CrimeSafety, Education>;
using InfluenceSink = std::function<void(const InfluenceUpdate&)>;

// One influence emitted by a building: a square of footprint_width tiles at the building's anchor,
// with `intensity` on the square falling off with the squared distance to zero at `radius`.
struct InfluenceImpact {
    std::int32_t footprint_width = 0;
    std::int32_t radius = 0;
    std::int32_t intensity = 0;
};

// A building's impact on each layer, in universe order.
using InfluenceImpacts = std::array<std::optional<InfluenceImpact>, 5>;

// Limits a building puts on the influences at its anchor tile.
struct InfluenceLimits {
    std::int32_t max_pollution = INT32_MAX;
    std::int32_t min_fire_safety = INT32_MIN;
    std::int32_t min_healthcare = INT32_MIN;
    std::int32_t min_crime_safety = INT32_MIN;
    std::int32_t min_education = INT32_MIN;
};

// Largest footprint width and radius (in absolute value) a stamp accepts. A stamp walks the square of
// side w + 2r, so larger values would stall the simulation and fill memory; the prototype loader
// refuses definitions beyond them.
inline constexpr std::int32_t max_influence_extent = static_cast<std::int32_t>(max_influence_radius);

// One influence over the map: the sum of the contributions of all standing buildings. A tile without
// entry has the value 0, and no entry holds 0.
class InfluenceLayer {
public:
    using OnChange = std::function<void(TilePos, std::int32_t)>;

    explicit InfluenceLayer(OnChange on_change) : on_change_(std::move(on_change)) {}

    std::int32_t value_at(TilePos t) const;
    std::size_t entry_count() const noexcept { return values_.size(); }

    // Adds one impact whose square has its lowest corner at `corner`; every tile in range is written
    // and reported, even when its value does not change. Returns the tiles written, in order.
    // Products and sums wrap in 32 bits, so an impact and its negation cancel exactly. A width or radius
    // beyond max_influence_extent is a broken invariant.
    std::vector<TilePos> stamp(TilePos corner, std::int32_t footprint_width, std::int32_t radius,
                               std::int32_t intensity);

private:
    std::unordered_map<TilePos, std::int32_t> values_;
    OnChange on_change_;
};

// The tiles one layer's stamp wrote, and whether the change helps buildings there (zone growth may
// retry) or may hurt them (buildings are checked for abandonment).
struct InfluenceChange {
    InfluenceKind kind;
    std::vector<TilePos> tiles;
    bool retry_growth;
};

// The five influence layers of the city.
class AoeUniverse {
public:
    explicit AoeUniverse(const InfluenceSink& sink);

    InfluenceLayer& layer(InfluenceKind k) { return layers_[static_cast<std::size_t>(k)]; }
    const InfluenceLayer& layer(InfluenceKind k) const { return layers_[static_cast<std::size_t>(k)]; }

    // Pollution at most max_pollution, fire safety and healthcare at least their minimums, at `t`.
    // Crime safety and education are carried by the limits but not tested.
    bool reqs_met(const InfluenceLimits& limits, TilePos t) const;

    // Stamps a building's impacts at its anchor, layer by layer in universe order, and hands each
    // layer's change to `on_change` before the next layer is stamped (a building judged on the change
    // must see the layers stamped so far only). `removing` stamps the negated intensities.
    void stamp_building(TilePos anchor, const InfluenceImpacts& impacts, bool removing,
                        const std::function<void(const InfluenceChange&)>& on_change);

private:
    std::array<InfluenceLayer, 5> layers_;
};

// Whether adding `intensity` to a layer helps: less pollution, more of the other four.
constexpr bool influence_beneficial(InfluenceKind k, std::int32_t intensity) {
    return k == InfluenceKind::pollution ? intensity < 0 : intensity > 0;
}

} // namespace quarvane::sim
