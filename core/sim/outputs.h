/*
 * Declares what the simulation thread sends out: SimOutputMsg, the first output, carries changes
 * the owner mirrors, answers to tile subscriptions and load acknowledgement, and InfoUpdate, the
 * second output, carries overlay changes. SubType names the kinds of tile subscription whose
 * answers come back as the Queried alternatives. Most answer payloads are records of the utility
 * networks and the transit world, brought in by using-declarations; EconInfo and ReachableTiles
 * are defined here with their JSON record descriptions. The InfoUpdate alternatives are gathered
 * under info_update, and the whole update encodes as its bare variant, which info_update_text and
 * PrintTo print.
 */
#pragma once

#include "core/base/json/describe.h"
#include "core/base/survey_market_type.h"
#include "core/base/tile_pos.h"
#include "core/base/transit_mode.h"
#include "core/base/util_id.h"
#include "core/base/variant_alternative.h"
#include "core/protos/bldg_proto.h"
#include "core/sim/overlay_records.h"
#include "core/transit/transit_world.h"
#include "core/transit/visual_paths.h"
#include "core/utilities/util_info.h"
#include "core/utilities/util_updates.h"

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
// Must equal the number of SubType enumerators: json_enum sizes its name array by it, so adding a
// kind means changing this count, the name list below and sub_type_name together.
inline constexpr std::size_t kSubTypeCount = 7;
std::string_view sub_type_name(SubType kind);

// The JSON names match sub_type_name's strings one for one, in enumerator order.
constexpr auto json_enum(SubType) {
    return json::EnumNames<SubType, kSubTypeCount>{"SubType",
                                                   {"EconInfo", "TrafficInfo", "UtilInfo", "PathsThru",
                                                    "PathsEnd", "PassengerReachable", "FreightReachable"}};
}

// (market name, amount, cap, met)
using MarketLine = std::tuple<std::string, std::uint64_t, std::uint64_t, bool>;

// Economy answer for one subscribed tile: one MarketLine per market it demands and per market it
// supplies, plus the tax. The defaulted equality compares the vectors element by element, so line
// order counts.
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

// The traffic and path answers are the transit world's records.
using quarvane::TrafficInfo;
using quarvane::VisualPaths;
using quarvane::VisualPathsStub;
using quarvane::VisualPathsTile;

// Tiles reachable from a subscribed tile, each with a transit mode; equality compares the pairs in
// order.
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
    // Tells the owner to show `proto` at `anchor`; demolition sends one too, with the nothing
    // prototype and both flags false.
    struct PlaceBuilding {
        std::shared_ptr<const BldgProto> proto;
        TilePos anchor;
        std::uint8_t rotation = 0;
        // Carries insert_building's `grown` argument.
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
    // Sent in pairs by placement and demolition around the steps that change transit paths:
    // FreezeAbandons before them and ThawAbandons after.
    struct FreezeAbandons {};
    struct ThawAbandons {};
    struct LoadDone {};

    std::variant<PlaceBuilding, AbandonState, QueriedUtilInfo, QueriedTrafficInfo, QueriedEconInfo,
                 QueriedReachable, QueriedPathsThru, QueriedPathsEnd, FreezeAbandons, ThawAbandons, LoadDone>
        value;

    // Implicit from any alternative, so callers pass for example `SimOutputMsg::ThawAbandons{}`
    // straight to send_output.
    template <AlternativeOf<decltype(value)> V>
    SimOutputMsg(V v) : value(std::move(v)) {}
};

// The alternatives of InfoUpdate.
namespace info_update {

// Each is defined once where it is produced: the transit world, the recheck queue and burst roots, the
// influences, the utility networks.
using Traffic = quarvane::TrafficOverlayUpdate;
using AnyCarPresence = quarvane::CarPresenceUpdate;
using RecheckQueue = sim::RecheckQueue;
using RecheckFromQueue = sim::RecheckFromQueue;
using RecheckFromsFlush = sim::RecheckFromsFlush;
using Pollution = sim::Pollution;
using FireSafety = sim::FireSafety;
using Healthcare = sim::Healthcare;
using CrimeSafety = sim::CrimeSafety;
using Education = sim::Education;
using UtilNetworkAt = quarvane::UtilNetworkAt;
using UtilNetworkUpdate = quarvane::UtilNetworkUpdate;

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

    // A default InfoUpdate holds an empty Traffic update, the variant's first alternative.
    InfoUpdate() : value(Traffic{}) {}
    template <AlternativeOf<decltype(value)> V>
    InfoUpdate(V v) : value(std::move(v)) {}
    // Equal only when both hold the same alternative with equal values, by std::variant's
    // comparison.
    friend bool operator==(const InfoUpdate&, const InfoUpdate&) = default;

    // Encoded as the bare variant, each alternative in its own variant form, for example an
    // influence as the tuple (tile, value) under its name.
    static constexpr auto json_wrapped() { return json::wrapped(&InfoUpdate::value); }
};

// Test output (GoogleTest) and diagnostics show an overlay update in its JSON form.
std::string info_update_text(const InfoUpdate& update);
// GoogleTest finds this overload by argument-dependent lookup in quarvane::sim and prints failing
// values in their JSON form.
inline void PrintTo(const InfoUpdate& update, std::ostream* os) {
    *os << info_update_text(update);
}

} // namespace quarvane::sim
