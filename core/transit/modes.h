#pragma once

// Per-mode constants of the transit modes.

#include "core/transit/kernel_types.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace quarvane {

inline constexpr size_t kModeGroupCount = 5;
inline constexpr uint32_t kUnlimitedCapacity = 0xFFFFFFFFu;

constexpr size_t mode_index(TransitMode m) noexcept {
    return static_cast<size_t>(m);
}
constexpr TransitMode mode_at(size_t i) noexcept {
    return static_cast<TransitMode>(i);
}

// The group under which a mode's load is summed on a tile (0 to 4).
inline size_t mode_group(TransitMode m) {
    return transit_mode_consts(m).group;
}
// How much one path step in the mode adds to its group's load.
inline int32_t mode_weight(TransitMode m) {
    return static_cast<int32_t>(transit_mode_consts(m).weight);
}
inline uint32_t mode_capacity_divisor(TransitMode m) {
    return transit_mode_consts(m).capacity_divisor;
}
inline uint32_t mode_capacity_without_limit(TransitMode m) {
    return transit_mode_consts(m).capacity_without_limit;
}

constexpr uint16_t mode_bit(TransitMode m) noexcept {
    return static_cast<uint16_t>(1u << mode_index(m));
}

// A set of transit modes as a bit mask.
class ModeSet {
public:
    constexpr ModeSet() = default;
    constexpr ModeSet(std::initializer_list<TransitMode> modes) {
        for (auto m : modes)
            bits_ |= mode_bit(m);
    }
    static constexpr ModeSet all() {
        ModeSet s;
        s.bits_ = (1u << kTransitModeCount) - 1;
        return s;
    }
    constexpr bool contains(TransitMode m) const noexcept { return (bits_ & mode_bit(m)) != 0; }
    constexpr void insert(TransitMode m) noexcept { bits_ |= mode_bit(m); }
    constexpr bool empty() const noexcept { return bits_ == 0; }
    constexpr uint16_t bits() const noexcept { return bits_; }

private:
    uint16_t bits_ = 0;
};

// The modes a passenger or a freight survey travels in.
constexpr ModeSet survey_market_modes(SurveyMarketType type) noexcept {
    if (type == SurveyMarketType::Passenger) {
        return ModeSet{TransitMode::GroundWalk, TransitMode::GroundCar, TransitMode::GroundBus,
                       TransitMode::ElWalk,     TransitMode::ElCar,     TransitMode::ElBus,
                       TransitMode::UnderRail};
    }
    return ModeSet{TransitMode::GroundPushcart, TransitMode::GroundTruck, TransitMode::ElTruck};
}

} // namespace quarvane
