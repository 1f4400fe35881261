#pragma once

#include "core/base/json/describe.h"
#include "core/base/tile_pos.h"
#include "core/base/util_id.h"
#include "core/base/variant_alternative.h"
#include "core/base/zone_type.h"
#include "core/front_state/edit.h"
#include "core/sim/outputs.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace quarvane::multiplayer {

// The alternatives of ControlEventMsg, defined apart so that each is complete (and default-constructible)
// before the variant is. Its edits are the front state's own, but for a requested building.
namespace control_event {

using front_state::edit::DemolishBuilding;
using front_state::edit::DemolishConduit;
using front_state::edit::DemolishSubway;
using front_state::edit::PlaceConduit;
using front_state::edit::PlaceSubway;
using front_state::edit::SetTimeScale;
using front_state::edit::ZoneChange;

// A requested building is always built with construction, so no flag travels with it.
struct PlaceBuilding {
    std::string proto_name;
    TilePos tile;
    std::uint8_t rotation = 0;
    friend bool operator==(const PlaceBuilding&, const PlaceBuilding&) = default;
    static constexpr auto json_variant() {
        return json::tuple_variant("PlaceBuilding", &PlaceBuilding::proto_name, &PlaceBuilding::tile,
                                   &PlaceBuilding::rotation);
    }
};
struct Subscribe {
    sim::SubType kind = sim::SubType::EconInfo;
    TilePos tile;
    friend bool operator==(const Subscribe&, const Subscribe&) = default;
    static constexpr auto json_variant() {
        return json::tuple_variant("Subscribe", &Subscribe::kind, &Subscribe::tile);
    }
};
struct Unsubscribe {
    sim::SubType kind = sim::SubType::EconInfo;
    friend bool operator==(const Unsubscribe&, const Unsubscribe&) = default;
    static constexpr auto json_variant() { return json::newtype_variant("Unsubscribe", &Unsubscribe::kind); }
};
struct DeductCash {
    std::int64_t amount = 0;
    friend bool operator==(const DeductCash&, const DeductCash&) = default;
    static constexpr auto json_variant() { return json::newtype_variant("DeductCash", &DeductCash::amount); }
};
} // namespace control_event

// One edit or tile query of a player, as it travels to the game server. Prototypes travel by name;
// the server knows which tile an unsubscription ends.
struct ControlEventMsg {
    using PlaceBuilding = control_event::PlaceBuilding;
    using DemolishBuilding = control_event::DemolishBuilding;
    using ZoneChange = control_event::ZoneChange;
    using PlaceConduit = control_event::PlaceConduit;
    using DemolishConduit = control_event::DemolishConduit;
    using SetTimeScale = control_event::SetTimeScale;
    using DemolishSubway = control_event::DemolishSubway;
    using PlaceSubway = control_event::PlaceSubway;
    using Subscribe = control_event::Subscribe;
    using Unsubscribe = control_event::Unsubscribe;
    using DeductCash = control_event::DeductCash;

    using Variant =
        std::variant<PlaceBuilding, DemolishBuilding, ZoneChange, PlaceConduit, DemolishConduit, SetTimeScale,
                     DemolishSubway, PlaceSubway, Subscribe, Unsubscribe, DeductCash>;
    Variant value;

    ControlEventMsg() = default;
    template <AlternativeOf<decltype(value)> V>
    ControlEventMsg(V v) : value(std::move(v)) {}
    friend bool operator==(const ControlEventMsg&, const ControlEventMsg&) = default;

    static constexpr auto json_wrapped() { return json::wrapped(&ControlEventMsg::value); }
};

// The edit a message asks for (a requested building under construction), or nothing for a query or a
// cash deduction.
std::optional<front_state::Edit> edit_of(ControlEventMsg msg);

} // namespace quarvane::multiplayer

template <>
struct quarvane::json::EnumInfo<quarvane::multiplayer::ControlEventMsg::Variant> {
    static constexpr std::string_view name = "ControlEventMsg";
    static constexpr bool untagged = false;
};
