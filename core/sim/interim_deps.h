#pragma once

// Stand-ins for pieces that other branches are still writing (tile positions and the shared
// enumerations). Everything here is replaced by the real core/base facilities when they
// land; the simulation refers to these only through the aliases in core/sim/deps.h.

#include "core/base/broken_invariant.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>

namespace quarvane::sim::interim {

struct TilePos {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const TilePos&, const TilePos&) = default;
    friend auto operator<=>(const TilePos&, const TilePos&) = default;
};

struct TilePosHash {
    std::size_t operator()(const TilePos& p) const noexcept {
        return std::hash<std::uint64_t>{}((std::uint64_t(std::uint32_t(p.x)) << 32) | std::uint32_t(p.y));
    }
};

enum class ZoneType : std::uint8_t { Residential, Commercial, Industrial };
enum class UtilId : std::uint8_t { Water, Sewer, Power };
enum class TransitMode : std::uint8_t { GroundWalk, GroundCar, GroundBus, GroundTruck, Pushcart, Subway };
enum class SurveyMarketType : std::uint8_t { Passenger, Freight };

} // namespace quarvane::sim::interim
