#pragma once

#include "core/base/variant_alternative.h"
#include "core/front_state/deps.h"
#include "core/front_state/front_data.h"
#include "core/front_state/front_replication.h"
#include "core/front_state/meta_to_client.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <variant>

namespace quarvane::front_state {

// An event for the game's core object on the main thread, from the front state and from the network
// threads. The position of each alternative is its tag, which producers and the consumer agree on.
struct FrontEvent {
    struct LoadDone {};
    struct InitialFront {
        std::unique_ptr<FrontData> data;
    };
    struct Meta {
        MetaToClient msg;
    };
    struct Replication {
        FrontReplication replication;
    };
    // The new scale is read from the front state.
    struct TimeScaleChanged {};
    struct LocalPort {
        std::uint16_t port = 0;
    };
    struct QueriedEconInfo {
        TilePos tile;
        EconInfo info;
    };
    struct QueriedTrafficInfo {
        TilePos tile;
        TrafficInfo info;
    };
    struct QueriedUtilInfo {
        TilePos tile;
        UtilInfo info;
    };
    struct QueriedPathsThru {
        TilePos tile;
        VisualPaths paths;
    };
    struct QueriedPathsEnd {
        TilePos tile;
        VisualPaths paths;
    };
    struct QueriedPassengerReachable {
        TilePos tile;
        ReachableTiles tiles;
    };
    struct QueriedFreightReachable {
        TilePos tile;
        ReachableTiles tiles;
    };

    std::variant<LoadDone, InitialFront, Meta, Replication, TimeScaleChanged, LocalPort, QueriedEconInfo,
                 QueriedTrafficInfo, QueriedUtilInfo, QueriedPathsThru, QueriedPathsEnd,
                 QueriedPassengerReachable, QueriedFreightReachable>
        value;

    template <AlternativeOf<decltype(value)> V>
    FrontEvent(V v) : value(std::move(v)) {}

    // 0 to 12.
    std::size_t tag() const { return value.index(); }
};

} // namespace quarvane::front_state
