#pragma once

// Stand-ins for the kernel types and the transit lot prototypes until the base and prototype
// libraries land on this branch; then this header only includes theirs.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace quarvane {

struct TilePos {
    int32_t x = 0;
    int32_t y = 0;
    friend bool operator==(const TilePos&, const TilePos&) = default;
};

enum class TransitMode : uint8_t {
    GroundWalk,
    GroundCar,
    GroundBus,
    GroundPushcart,
    GroundTruck,
    ElWalk,
    ElCar,
    ElBus,
    ElPushcart,
    ElTruck,
    UnderRail,
};

enum class SurveyMarketType : uint8_t { Passenger, Freight };

struct TransitTileModeProto {
    std::array<bool, 4> ingress_lurd{};
    uint16_t time_cost = 0;
    std::optional<uint32_t> limit;
};

struct TransitTileTransferProto {
    TransitMode to_mode = TransitMode::GroundWalk;
    std::optional<uint32_t> limit;
};

struct TransitTileProto {
    std::map<TransitMode, TransitTileModeProto> thru;
    std::map<TransitMode, std::vector<TransitTileTransferProto>> transfers;
};

struct TransitLotProto {
    std::array<uint8_t, 2> footprint{};
    std::vector<std::shared_ptr<const TransitTileProto>> tiles;
    bool anything_aboveground = false;
    bool anything_underground = false;
};

} // namespace quarvane
