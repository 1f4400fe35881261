#pragma once

// Per-mode constants of the transit modes.

#include "core/transit/pending_types.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace quarvane {

inline constexpr size_t kTransitModeCount = 11;
inline constexpr size_t kModeGroupCount = 5;
inline constexpr uint32_t kUnlimitedCapacity = 0xFFFFFFFFu;

constexpr size_t mode_index(TransitMode m) noexcept {
    return static_cast<size_t>(m);
}
constexpr TransitMode mode_at(size_t i) noexcept {
    return static_cast<TransitMode>(i);
}

namespace detail {
inline constexpr std::array<uint8_t, kTransitModeCount> kModeGroup{0, 1, 1, 0, 1, 2, 3, 3, 2, 3, 4};
inline constexpr std::array<int32_t, kTransitModeCount> kModeWeight{1, 10, 1, 1, 1, 1, 10, 1, 1, 1, 1};
inline constexpr std::array<uint32_t, kTransitModeCount> kCapacityDivisor{1, 10, 1, 1, 1, 1, 10, 1, 1, 1, 1};
inline constexpr std::array<uint32_t, kTransitModeCount> kCapacityWithoutLimit{
    kUnlimitedCapacity, 1, 1, kUnlimitedCapacity, 1, kUnlimitedCapacity, 1, 1, kUnlimitedCapacity, 1, 1};
} // namespace detail

// The group under which a mode's load is summed on a tile (0 to 4).
constexpr size_t mode_group(TransitMode m) noexcept {
    return detail::kModeGroup[mode_index(m)];
}
// How much one path step in the mode adds to its group's load.
constexpr int32_t mode_weight(TransitMode m) noexcept {
    return detail::kModeWeight[mode_index(m)];
}
constexpr uint32_t mode_capacity_divisor(TransitMode m) noexcept {
    return detail::kCapacityDivisor[mode_index(m)];
}
constexpr uint32_t mode_capacity_without_limit(TransitMode m) noexcept {
    return detail::kCapacityWithoutLimit[mode_index(m)];
}
constexpr bool is_underground(TransitMode m) noexcept {
    return m == TransitMode::UnderRail;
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
