#pragma once

#include "core/base/json/json.h"
#include "core/sim/deps.h"
#include "core/utilities/util_info.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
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

constexpr auto json_enum(SubType) {
    return json::EnumNames<SubType, kSubTypeCount>{"SubType",
                                                   {"EconInfo", "TrafficInfo", "UtilInfo", "PathsThru",
                                                    "PathsEnd", "PassengerReachable", "FreightReachable"}};
}

// (market name, amount, cap, met)
using MarketLine = std::tuple<std::string, std::uint64_t, std::uint64_t, bool>;

struct EconInfo {
    std::vector<MarketLine> demanding_markets;
    std::vector<MarketLine> supplying_markets;
    std::uint64_t tax = 0;
    friend bool operator==(const EconInfo&, const EconInfo&) = default;

    static constexpr auto json_record() {
        return json::record<EconInfo>("EconInfo",
                                      json::field("demanding_markets", &EconInfo::demanding_markets),
                                      json::field("supplying_markets", &EconInfo::supplying_markets),
                                      json::field("tax", &EconInfo::tax));
    }
};

// The utility answer records are those of the utility networks.
using quarvane::ConsumerInfo;
using quarvane::ProviderInfo;
using quarvane::UtilInfo;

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

    static constexpr auto json_record() {
        using T = TrafficInfo;
        return json::record<T>("TrafficInfo", json::field("road_usage_percent", &T::road_usage_percent),
                               json::field("bus_usage", &T::bus_usage), json::field("bus_max", &T::bus_max),
                               json::field("truck_usage", &T::truck_usage),
                               json::field("truck_max", &T::truck_max),
                               json::field("car_usage", &T::car_usage), json::field("car_max", &T::car_max),
                               json::field("foot_traffic", &T::foot_traffic),
                               json::field("pushcart_traffic", &T::pushcart_traffic));
    }
};

struct VisualPathsStub {
    std::map<TransitMode, std::uint64_t> counts_by_mode;
    friend bool operator==(const VisualPathsStub&, const VisualPathsStub&) = default;

    static constexpr auto json_record() {
        return json::record<VisualPathsStub>("VisualPathsStub",
                                             json::field("counts_by_mode", &VisualPathsStub::counts_by_mode));
    }
};

struct VisualPathsTile {
    std::array<VisualPathsStub, 4> lurd; // left, up, right, down
    friend bool operator==(const VisualPathsTile&, const VisualPathsTile&) = default;

    static constexpr auto json_record() {
        return json::record<VisualPathsTile>("VisualPathsTile", json::field("lurd", &VisualPathsTile::lurd));
    }
};

struct VisualPaths {
    std::vector<std::pair<TilePos, VisualPathsTile>> by_tile;
    std::vector<std::pair<TilePos, std::set<TransitMode>>> ends_by_mode;
    friend bool operator==(const VisualPaths&, const VisualPaths&) = default;

    static constexpr auto json_record() {
        return json::record<VisualPaths>("VisualPaths", json::field("by_tile", &VisualPaths::by_tile),
                                         json::field("ends_by_mode", &VisualPaths::ends_by_mode));
    }
};

struct ReachableTiles {
    std::vector<std::pair<TilePos, TransitMode>> tile_modes;
    friend bool operator==(const ReachableTiles&, const ReachableTiles&) = default;

    static constexpr auto json_record() {
        return json::record<ReachableTiles>("ReachableTiles",
                                            json::field("tile_modes", &ReachableTiles::tile_modes));
    }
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

// The alternatives of InfoUpdate.
namespace info_update {

struct Traffic {
    TilePos tile;
    std::optional<std::uint8_t> total_road_volume;
    std::uint8_t bus_only_volume = 0;
    std::uint8_t truck_only_volume = 0;
    bool subway_has_any_usage = false;
    friend bool operator==(const Traffic&, const Traffic&) = default;
    static constexpr auto json_variant() {
        return json::struct_variant<Traffic>(
            "Traffic", json::field("tile", &Traffic::tile),
            json::field("total_road_volume", &Traffic::total_road_volume),
            json::field("bus_only_volume", &Traffic::bus_only_volume),
            json::field("truck_only_volume", &Traffic::truck_only_volume),
            json::field("subway_has_any_usage", &Traffic::subway_has_any_usage));
    }
};
struct AnyCarPresence {
    TilePos tile;
    bool present = false;
    friend bool operator==(const AnyCarPresence&, const AnyCarPresence&) = default;
    static constexpr auto json_variant() {
        return json::tuple_variant("AnyCarPresence", &AnyCarPresence::tile, &AnyCarPresence::present);
    }
};
struct RecheckQueue {
    TilePos tile;
    Footprint footprint{}; // width, height
    bool queued = false;
    friend bool operator==(const RecheckQueue&, const RecheckQueue&) = default;
    static constexpr auto json_variant() {
        return json::tuple_variant("RecheckQueue", &RecheckQueue::tile, &RecheckQueue::footprint,
                                   &RecheckQueue::queued);
    }
};
struct RecheckFromQueue {
    TilePos tile;
    friend bool operator==(const RecheckFromQueue&, const RecheckFromQueue&) = default;
    static constexpr auto json_variant() {
        return json::newtype_variant("RecheckFromQueue", &RecheckFromQueue::tile);
    }
};
struct RecheckFromsFlush {
    friend bool operator==(const RecheckFromsFlush&, const RecheckFromsFlush&) = default;
    static constexpr auto json_variant() {
        return json::unit_variant<RecheckFromsFlush>("RecheckFromsFlush");
    }
};
// The five influences share one shape: the new value at a tile.
inline constexpr std::array<std::string_view, 5> kInfluenceNames{"Pollution", "FireSafety", "Healthcare",
                                                                 "CrimeSafety", "Education"};
template <std::size_t Kind>
struct Influence {
    TilePos tile;
    std::int32_t value = 0;
    friend bool operator==(const Influence&, const Influence&) = default;
    static constexpr auto json_variant() {
        return json::tuple_variant(kInfluenceNames[Kind], &Influence::tile, &Influence::value);
    }
};
using Pollution = Influence<0>;
using FireSafety = Influence<1>;
using Healthcare = Influence<2>;
using CrimeSafety = Influence<3>;
using Education = Influence<4>;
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

} // namespace info_update

// The second output: overlay changes.
struct InfoUpdate {
    using Traffic = info_update::Traffic;
    using AnyCarPresence = info_update::AnyCarPresence;
    using RecheckQueue = info_update::RecheckQueue;
    using RecheckFromQueue = info_update::RecheckFromQueue;
    using RecheckFromsFlush = info_update::RecheckFromsFlush;
    using Pollution = info_update::Pollution;
    using FireSafety = info_update::FireSafety;
    using Healthcare = info_update::Healthcare;
    using CrimeSafety = info_update::CrimeSafety;
    using Education = info_update::Education;
    using UtilNetworkAt = info_update::UtilNetworkAt;
    using UtilNetworkUpdate = info_update::UtilNetworkUpdate;

    using Variant =
        std::variant<Traffic, AnyCarPresence, RecheckQueue, RecheckFromQueue, RecheckFromsFlush, Pollution,
                     FireSafety, Healthcare, CrimeSafety, Education, UtilNetworkAt, UtilNetworkUpdate>;
    Variant value;

    InfoUpdate() : value(Traffic{}) {}
    template <class V>
    InfoUpdate(V v) : value(std::move(v)) {}
    friend bool operator==(const InfoUpdate&, const InfoUpdate&) = default;
};

// Test output (GoogleTest) and diagnostics show an overlay update in its JSON form.
std::string info_update_text(const InfoUpdate& update);
inline void PrintTo(const InfoUpdate& update, std::ostream* os) {
    *os << info_update_text(update);
}

// The JSON form of a message struct is that of the variant it holds.
template <class W>
struct WrappedVariantCodec {
    using V = decltype(W::value);
    static bool decode(json::Reader& r, W& out) { return json::Codec<V>::decode(r, out.value); }
    static bool decode(json::ValueDecoder& d, const json::Value& v, W& out) {
        return json::Codec<V>::decode(d, v, out.value);
    }
    static void encode(json::Writer& w, const W& v) { json::Codec<V>::encode(w, v.value); }
    static void debug(std::string& out, const W& v) { json::Codec<V>::debug(out, v.value); }
};

} // namespace quarvane::sim

template <>
struct quarvane::json::Codec<quarvane::sim::InfoUpdate>
    : quarvane::sim::WrappedVariantCodec<quarvane::sim::InfoUpdate> {};
