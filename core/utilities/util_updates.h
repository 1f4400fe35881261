#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <variant>

#include "core/base/tile_pos.h"
#include "core/base/util_id.h"

namespace quarvane {

// Overlay updates of the utility networks; the control state forwards them as the `InfoUpdate`
// variants of the same names.

// The network that the conduit of `util` at `tile` belongs to, or none once the conduit is gone.
struct UtilNetworkAt {
    TilePos tile;
    UtilId util{};
    std::optional<std::uint64_t> network_id;

    friend bool operator==(const UtilNetworkAt&, const UtilNetworkAt&) = default;
    static constexpr auto json_variant() {
        return json::tuple_variant("UtilNetworkAt", &UtilNetworkAt::tile, &UtilNetworkAt::util,
                                   &UtilNetworkAt::network_id);
    }
};

// New totals of one network.
struct UtilNetworkUpdate {
    UtilId util{};
    std::uint64_t network_id = 0;
    std::uint64_t capacity = 0;
    std::uint64_t usage = 0;

    friend bool operator==(const UtilNetworkUpdate&, const UtilNetworkUpdate&) = default;
    static constexpr auto json_variant() {
        return json::struct_variant<UtilNetworkUpdate>(
            "UtilNetworkUpdate", json::field("util", &UtilNetworkUpdate::util),
            json::field("network_id", &UtilNetworkUpdate::network_id),
            json::field("capacity", &UtilNetworkUpdate::capacity),
            json::field("usage", &UtilNetworkUpdate::usage));
    }
};

using UtilUpdate = std::variant<UtilNetworkAt, UtilNetworkUpdate>;

// Receives every update at the moment it happens, in order.
using UtilUpdateSink = std::function<void(const UtilUpdate&)>;

} // namespace quarvane
