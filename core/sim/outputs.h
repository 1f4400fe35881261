#pragma once

#include "core/sim/deps.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

namespace quarvane::sim {

// The kinds of tile subscription, in the order of the control state's subscription maps.
enum class SubType : std::uint8_t {
    EconInfo,
    TrafficInfo,
    UtilInfo,
    PathsThru,
    PathsEnd,
    PassengerReachable,
    FreightReachable,
};
inline constexpr std::size_t kSubTypeCount = 7;
std::string_view sub_type_name(SubType kind);

// (market name, amount, cap, met)
using MarketLine = std::tuple<std::string, std::uint64_t, std::uint64_t, bool>;

struct EconInfo {
    std::vector<MarketLine> demanding_markets;
    std::vector<MarketLine> supplying_markets;
    std::uint64_t tax = 0;
    friend bool operator==(const EconInfo&, const EconInfo&) = default;
};

struct ProviderInfo {
    std::uint64_t provider_used_capacity = 0;
    std::uint64_t provider_total_capacity = 0;
    friend bool operator==(const ProviderInfo&, const ProviderInfo&) = default;
};

struct ConsumerInfo {
    std::uint64_t consumer_requirement = 0;
    std::uint64_t consumer_receiving = 0;
    friend bool operator==(const ConsumerInfo&, const ConsumerInfo&) = default;
};

struct UtilInfo {
    std::map<UtilId, ProviderInfo> provide_per_util;
    std::map<UtilId, ConsumerInfo> consume_per_util;
    friend bool operator==(const UtilInfo&, const UtilInfo&) = default;
};

struct TrafficInfo {
    float road_usage_percent = 0;
    std::uint32_t bus_usage = 0;
    std::uint32_t bus_max = 0;
    std::uint32_t truck_usage = 0;
    std::uint32_t truck_max = 0;
    std::uint32_t car_usage = 0;
    std::uint32_t car_max = 0;
    std::uint32_t foot_traffic = 0;
    std::uint32_t pushcart_traffic = 0;
    friend bool operator==(const TrafficInfo&, const TrafficInfo&) = default;
};

struct VisualPathsStub {
    std::map<TransitMode, std::uint64_t> counts_by_mode;
    friend bool operator==(const VisualPathsStub&, const VisualPathsStub&) = default;
};

struct VisualPathsTile {
    std::array<VisualPathsStub, 4> lurd; // left, up, right, down
    friend bool operator==(const VisualPathsTile&, const VisualPathsTile&) = default;
};

struct VisualPaths {
    std::vector<std::pair<TilePos, VisualPathsTile>> by_tile;
    std::vector<std::pair<TilePos, std::set<TransitMode>>> ends_by_mode;
    friend bool operator==(const VisualPaths&, const VisualPaths&) = default;
};

struct ReachableTiles {
    std::vector<std::pair<TilePos, TransitMode>> tile_modes;
    friend bool operator==(const ReachableTiles&, const ReachableTiles&) = default;
};

// The first output: changes of the city the owner mirrors, subscription answers, load acknowledgement.
struct SimOutputMsg {
    struct PlaceBuilding {
        std::shared_ptr<const BldgProto> proto;
        TilePos anchor;
        std::uint8_t rotation = 0;
        bool sim_placed = false;
        bool under_construction = false;
    };
    struct AbandonState {
        TilePos anchor;
        bool abandoning = false;
    };
    struct QueriedUtilInfo {
        TilePos tile;
        UtilInfo info;
    };
    struct QueriedTrafficInfo {
        TilePos tile;
        TrafficInfo info;
    };
    struct QueriedEconInfo {
        TilePos tile;
        EconInfo info;
    };
    struct QueriedReachable {
        SurveyMarketType market;
        TilePos tile;
        ReachableTiles tiles;
    };
    struct QueriedPathsThru {
        TilePos tile;
        VisualPaths paths;
    };
    struct QueriedPathsEnd {
        TilePos tile;
        VisualPaths paths;
    };
    struct FreezeAbandons {};
    struct ThawAbandons {};
    struct LoadDone {};

    std::variant<PlaceBuilding, AbandonState, QueriedUtilInfo, QueriedTrafficInfo, QueriedEconInfo,
                 QueriedReachable, QueriedPathsThru, QueriedPathsEnd, FreezeAbandons, ThawAbandons, LoadDone>
        value;

    template <class V>
    SimOutputMsg(V v) : value(std::move(v)) {}
};

// The second output: overlay changes.
struct InfoUpdate {
    struct Traffic {
        TilePos tile;
        std::optional<std::uint8_t> total_road_volume;
        std::uint8_t bus_only_volume = 0;
        std::uint8_t truck_only_volume = 0;
        bool subway_has_any_usage = false;
        friend bool operator==(const Traffic&, const Traffic&) = default;
    };
    struct AnyCarPresence {
        TilePos tile;
        bool present = false;
        friend bool operator==(const AnyCarPresence&, const AnyCarPresence&) = default;
    };
    struct RecheckQueue {
        TilePos tile;
        std::pair<std::uint8_t, std::uint8_t> footprint;
        bool queued = false;
        friend bool operator==(const RecheckQueue&, const RecheckQueue&) = default;
    };
    struct RecheckFromQueue {
        TilePos tile;
        friend bool operator==(const RecheckFromQueue&, const RecheckFromQueue&) = default;
    };
    struct RecheckFromsFlush {
        friend bool operator==(const RecheckFromsFlush&, const RecheckFromsFlush&) = default;
    };
    // The five influences share one shape: the new value at a tile.
    template <int Kind>
    struct Influence {
        TilePos tile;
        std::int32_t value = 0;
        friend bool operator==(const Influence&, const Influence&) = default;
    };
    using Pollution = Influence<0>;
    using FireSafety = Influence<1>;
    using Healthcare = Influence<2>;
    using CrimeSafety = Influence<3>;
    using Education = Influence<4>;
    struct UtilNetworkAt {
        TilePos tile;
        UtilId util;
        std::optional<std::uint64_t> network_id;
        friend bool operator==(const UtilNetworkAt&, const UtilNetworkAt&) = default;
    };
    struct UtilNetworkUpdate {
        UtilId util;
        std::uint64_t network_id = 0;
        std::uint64_t capacity = 0;
        std::uint64_t usage = 0;
        friend bool operator==(const UtilNetworkUpdate&, const UtilNetworkUpdate&) = default;
    };

    std::variant<Traffic, AnyCarPresence, RecheckQueue, RecheckFromQueue, RecheckFromsFlush, Pollution,
                 FireSafety, Healthcare, CrimeSafety, Education, UtilNetworkAt, UtilNetworkUpdate>
        value;

    template <class V>
    InfoUpdate(V v) : value(std::move(v)) {}
    friend bool operator==(const InfoUpdate&, const InfoUpdate&) = default;
};

} // namespace quarvane::sim
