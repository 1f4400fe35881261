#pragma once

// A player's edit of the city: the one set of records that the front state applies, that a player's
// request to a game server carries and that the server repeats to every player.

#include "core/base/json/describe.h"
#include "core/base/variant_alternative.h"
#include "core/front_state/deps.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace quarvane::front_state {

// The kinds of edit, defined apart so that each is complete (and default-constructible) before a
// variant of them is. Each names itself on the wire: {"PlaceBuilding":[name,tile,rotation,flag]}.
namespace edit {

struct PlaceBuilding {
    std::string proto_name;
    TilePos tile;
    std::uint8_t rotation = 0;
    bool under_construction = false;
    friend bool operator==(const PlaceBuilding&, const PlaceBuilding&) = default;
    static constexpr auto json_variant() {
        return json::tuple_variant("PlaceBuilding", &PlaceBuilding::proto_name, &PlaceBuilding::tile,
                                   &PlaceBuilding::rotation, &PlaceBuilding::under_construction);
    }
};
struct DemolishBuilding {
    TilePos tile;
    friend bool operator==(const DemolishBuilding&, const DemolishBuilding&) = default;
    static constexpr auto json_variant() {
        return json::newtype_variant("DemolishBuilding", &DemolishBuilding::tile);
    }
};
struct ZoneChange {
    TilePos tile;
    std::optional<ZoneType> zone;
    friend bool operator==(const ZoneChange&, const ZoneChange&) = default;
    static constexpr auto json_variant() {
        return json::tuple_variant("ZoneChange", &ZoneChange::tile, &ZoneChange::zone);
    }
};
struct DemolishConduit {
    UtilId util = UtilId::Water;
    TilePos tile;
    friend bool operator==(const DemolishConduit&, const DemolishConduit&) = default;
    static constexpr auto json_variant() {
        return json::tuple_variant("DemolishConduit", &DemolishConduit::util, &DemolishConduit::tile);
    }
};
struct PlaceConduit {
    UtilId util = UtilId::Water;
    TilePos tile;
    friend bool operator==(const PlaceConduit&, const PlaceConduit&) = default;
    static constexpr auto json_variant() {
        return json::tuple_variant("PlaceConduit", &PlaceConduit::util, &PlaceConduit::tile);
    }
};
struct SetTimeScale {
    std::uint8_t scale = 0;
    friend bool operator==(const SetTimeScale&, const SetTimeScale&) = default;
    static constexpr auto json_variant() {
        return json::newtype_variant("SetTimeScale", &SetTimeScale::scale);
    }
};
struct PlaceSubway {
    TilePos tile;
    friend bool operator==(const PlaceSubway&, const PlaceSubway&) = default;
    static constexpr auto json_variant() { return json::newtype_variant("PlaceSubway", &PlaceSubway::tile); }
};
struct DemolishSubway {
    TilePos tile;
    friend bool operator==(const DemolishSubway&, const DemolishSubway&) = default;
    static constexpr auto json_variant() {
        return json::newtype_variant("DemolishSubway", &DemolishSubway::tile);
    }
};

// Every kind of edit, followed by `Extra`: the variants that carry edits among other messages list
// their alternatives through this, so a new kind reaches all of them.
template <class... Extra>
using Variant = std::variant<PlaceBuilding, DemolishBuilding, ZoneChange, DemolishConduit, PlaceConduit,
                             SetTimeScale, PlaceSubway, DemolishSubway, Extra...>;

// The kinds of edit by their names, for the records whose variants carry them: `Edit::PlaceBuilding`,
// `FrontReplication::PlaceBuilding` and so on.
struct Kinds {
    using PlaceBuilding = edit::PlaceBuilding;
    using DemolishBuilding = edit::DemolishBuilding;
    using ZoneChange = edit::ZoneChange;
    using DemolishConduit = edit::DemolishConduit;
    using PlaceConduit = edit::PlaceConduit;
    using SetTimeScale = edit::SetTimeScale;
    using PlaceSubway = edit::PlaceSubway;
    using DemolishSubway = edit::DemolishSubway;

    friend bool operator==(const Kinds&, const Kinds&) = default;
};

} // namespace edit

// One edit of the city. Prototypes travel by name: each front state looks them up in its own set.
struct Edit : edit::Kinds {
    using Variant = edit::Variant<>;
    Variant value;

    Edit() = default;
    template <AlternativeOf<decltype(value)> V>
    Edit(V v) : value(std::move(v)) {}
    friend bool operator==(const Edit&, const Edit&) = default;
};

// The edit held by a variant that carries edits among other alternatives, or nothing for another one.
template <class... Ts>
std::optional<Edit> edit_of(std::variant<Ts...> value) {
    return std::visit(
        []<class T>(T& alternative) -> std::optional<Edit> {
            if constexpr (is_alternative_v<T, Edit::Variant>) {
                return Edit{std::move(alternative)};
            } else {
                return std::nullopt;
            }
        },
        value);
}

} // namespace quarvane::front_state
