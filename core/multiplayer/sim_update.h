/*
 * Declares the simulation updates the game server sends to every player, one plain struct per
 * kind, gathered in the SimUpdateMsg variant. Each struct names itself and lists its fields for
 * the JSON codec, and defaulted equality compares them member by member. sim_update_from_output
 * fills them from simulation outputs, and game_msg.cpp carries them inside
 * GameMsgToClient::SimUpdate.
 */
#pragma once

#include "core/base/json/describe.h"
#include "core/base/survey_market_type.h"
#include "core/base/tile_pos.h"
#include "core/base/variant_alternative.h"
#include "core/sim/outputs.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace quarvane::multiplayer {

// The alternatives of SimUpdateMsg, defined apart so that each is complete (and default-constructible) before
// the variant is.
namespace sim_update {

// A building the simulation placed, with its prototype given by name; an empty name stands for an
// output whose prototype handle was null.
struct PlaceBuilding {
    std::string proto_name;
    TilePos tile;
    std::uint8_t rotation = 0;
    // Placed by zone growth; the front state does not read it.
    bool grown = false;
    bool under_construction = false;
    friend bool operator==(const PlaceBuilding&, const PlaceBuilding&) = default;
    // The members are listed in the order the tuple variant writes them, so reordering them
    // changes what peers read.
    static constexpr auto json_variant() {
        return json::tuple_variant("PlaceBuilding", &PlaceBuilding::proto_name, &PlaceBuilding::tile,
                                   &PlaceBuilding::rotation, &PlaceBuilding::grown,
                                   &PlaceBuilding::under_construction);
    }
};
// A change in abandonment at a building's tile; abandoned is the output's abandoning flag and is
// false when the struct is default-built.
struct AbandonState {
    TilePos tile;
    bool abandoned = false;
    friend bool operator==(const AbandonState&, const AbandonState&) = default;
    static constexpr auto json_variant() {
        return json::tuple_variant("AbandonState", &AbandonState::tile, &AbandonState::abandoned);
    }
};
// This and the next four structs each pair the queried tile with the simulation's answer for it,
// copied unchanged by sim_update_from_output.
struct QueriedEconInfo {
    TilePos tile;
    sim::EconInfo info;
    friend bool operator==(const QueriedEconInfo&, const QueriedEconInfo&) = default;
    static constexpr auto json_variant() {
        return json::tuple_variant("QueriedEconInfo", &QueriedEconInfo::tile, &QueriedEconInfo::info);
    }
};
struct QueriedTrafficInfo {
    TilePos tile;
    sim::TrafficInfo info;
    friend bool operator==(const QueriedTrafficInfo&, const QueriedTrafficInfo&) = default;
    static constexpr auto json_variant() {
        return json::tuple_variant("QueriedTrafficInfo", &QueriedTrafficInfo::tile,
                                   &QueriedTrafficInfo::info);
    }
};
struct QueriedUtilInfo {
    TilePos tile;
    sim::UtilInfo info;
    friend bool operator==(const QueriedUtilInfo&, const QueriedUtilInfo&) = default;
    static constexpr auto json_variant() {
        return json::tuple_variant("QueriedUtilInfo", &QueriedUtilInfo::tile, &QueriedUtilInfo::info);
    }
};
struct QueriedPathsThru {
    TilePos tile;
    sim::VisualPaths paths;
    friend bool operator==(const QueriedPathsThru&, const QueriedPathsThru&) = default;
    static constexpr auto json_variant() {
        return json::tuple_variant("QueriedPathsThru", &QueriedPathsThru::tile, &QueriedPathsThru::paths);
    }
};
struct QueriedPathsEnd {
    TilePos tile;
    sim::VisualPaths paths;
    friend bool operator==(const QueriedPathsEnd&, const QueriedPathsEnd&) = default;
    static constexpr auto json_variant() {
        return json::tuple_variant("QueriedPathsEnd", &QueriedPathsEnd::tile, &QueriedPathsEnd::paths);
    }
};
// The tiles reachable from the queried tile for one market, Passenger by default; when decoding,
// game_msg.cpp keeps only the later mode of a tile given twice.
struct QueriedReachable {
    TilePos tile;
    SurveyMarketType market = SurveyMarketType::Passenger;
    sim::ReachableTiles tiles;
    friend bool operator==(const QueriedReachable&, const QueriedReachable&) = default;
    static constexpr auto json_variant() {
        return json::tuple_variant("QueriedReachable", &QueriedReachable::tile, &QueriedReachable::market,
                                   &QueriedReachable::tiles);
    }
};
// Unit variants with no fields: they carry only their name and are copied from the outputs of the
// same name.
struct FreezeAbandons {
    friend bool operator==(const FreezeAbandons&, const FreezeAbandons&) = default;
    static constexpr auto json_variant() { return json::unit_variant<FreezeAbandons>("FreezeAbandons"); }
};
struct ThawAbandons {
    friend bool operator==(const ThawAbandons&, const ThawAbandons&) = default;
    static constexpr auto json_variant() { return json::unit_variant<ThawAbandons>("ThawAbandons"); }
};
} // namespace sim_update

// An output of the game server's simulation, as every player receives it. Prototypes travel by name.
struct SimUpdateMsg {
    using PlaceBuilding = sim_update::PlaceBuilding;
    using AbandonState = sim_update::AbandonState;
    using QueriedEconInfo = sim_update::QueriedEconInfo;
    using QueriedTrafficInfo = sim_update::QueriedTrafficInfo;
    using QueriedUtilInfo = sim_update::QueriedUtilInfo;
    using QueriedPathsThru = sim_update::QueriedPathsThru;
    using QueriedPathsEnd = sim_update::QueriedPathsEnd;
    using QueriedReachable = sim_update::QueriedReachable;
    using FreezeAbandons = sim_update::FreezeAbandons;
    using ThawAbandons = sim_update::ThawAbandons;

    using Variant =
        std::variant<PlaceBuilding, AbandonState, QueriedEconInfo, QueriedTrafficInfo, QueriedUtilInfo,
                     QueriedPathsThru, QueriedPathsEnd, QueriedReachable, FreezeAbandons, ThawAbandons>;
    // The active alternative is the update; a default-built message holds PlaceBuilding, the first
    // alternative.
    Variant value;

    SimUpdateMsg() = default;
    // Lets any alternative convert implicitly, so sim_update_from_output can return an alternative
    // such as Up::AbandonState straight into its std::optional<SimUpdateMsg>.
    template <AlternativeOf<decltype(value)> V>
    SimUpdateMsg(V v) : value(std::move(v)) {}
    friend bool operator==(const SimUpdateMsg&, const SimUpdateMsg&) = default;

    // Hands the JSON codec the variant member as the message's whole content.
    static constexpr auto json_wrapped() { return json::wrapped(&SimUpdateMsg::value); }
};

// The update that carries a simulation output to the players: the variant of the same name, the
// prototype handle replaced by its name. The end-of-load notice is not sent and gives nothing.
std::optional<SimUpdateMsg> sim_update_from_output(const sim::SimOutputMsg& output);

} // namespace quarvane::multiplayer

// Gives the codec the variant's name; untagged is false here, as in every message variant of these
// files.
template <>
struct quarvane::json::EnumInfo<quarvane::multiplayer::SimUpdateMsg::Variant> {
    static constexpr std::string_view name = "SimUpdateMsg";
    static constexpr bool untagged = false;
};
