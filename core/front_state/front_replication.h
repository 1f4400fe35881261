#pragma once

#include "core/front_state/deps.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace quarvane::front_state {

// One edit applied to a game server's front state and repeated to every client, or the server's new
// treasury balance. Prototypes travel by name: a client looks them up in its own set.
struct FrontReplication {
    struct PlaceBuilding {
        std::string proto_name;
        TilePos tile;
        std::uint8_t rotation = 0;
        bool under_construction = false;
        friend bool operator==(const PlaceBuilding&, const PlaceBuilding&) = default;
    };
    struct DemolishBuilding {
        TilePos tile;
        friend bool operator==(const DemolishBuilding&, const DemolishBuilding&) = default;
    };
    struct ZoneChange {
        TilePos tile;
        std::optional<ZoneType> zone;
        friend bool operator==(const ZoneChange&, const ZoneChange&) = default;
    };
    struct DemolishConduit {
        UtilId util = UtilId::Water;
        TilePos tile;
        friend bool operator==(const DemolishConduit&, const DemolishConduit&) = default;
    };
    struct PlaceConduit {
        UtilId util = UtilId::Water;
        TilePos tile;
        friend bool operator==(const PlaceConduit&, const PlaceConduit&) = default;
    };
    struct SetTimeScale {
        std::uint8_t scale = 0;
        friend bool operator==(const SetTimeScale&, const SetTimeScale&) = default;
    };
    struct PlaceSubway {
        TilePos tile;
        friend bool operator==(const PlaceSubway&, const PlaceSubway&) = default;
    };
    struct DemolishSubway {
        TilePos tile;
        friend bool operator==(const DemolishSubway&, const DemolishSubway&) = default;
    };
    struct TreasuryBalanceUpdate {
        std::int64_t balance = 0;
        friend bool operator==(const TreasuryBalanceUpdate&, const TreasuryBalanceUpdate&) = default;
    };

    std::variant<PlaceBuilding, DemolishBuilding, ZoneChange, DemolishConduit, PlaceConduit, SetTimeScale,
                 PlaceSubway, DemolishSubway, TreasuryBalanceUpdate>
        value;

    template <class V>
    FrontReplication(V v) : value(std::move(v)) {}
    friend bool operator==(const FrontReplication&, const FrontReplication&) = default;
};

} // namespace quarvane::front_state
