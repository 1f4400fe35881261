#pragma once

#include "core/base/json/describe.h"
#include "core/base/variant_alternative.h"
#include "core/front_state/deps.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace quarvane::front_state {

// The alternatives of FrontReplication, defined apart so that each is complete (and default-constructible)
// before the variant is.
namespace front_replication {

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
struct TreasuryBalanceUpdate {
    std::int64_t balance = 0;
    friend bool operator==(const TreasuryBalanceUpdate&, const TreasuryBalanceUpdate&) = default;
    static constexpr auto json_variant() {
        return json::newtype_variant("TreasuryBalanceUpdate", &TreasuryBalanceUpdate::balance);
    }
};
} // namespace front_replication

// One edit applied to a game server's front state and repeated to every client, or the server's new
// treasury balance. Prototypes travel by name: a client looks them up in its own set.
struct FrontReplication {
    using PlaceBuilding = front_replication::PlaceBuilding;
    using DemolishBuilding = front_replication::DemolishBuilding;
    using ZoneChange = front_replication::ZoneChange;
    using DemolishConduit = front_replication::DemolishConduit;
    using PlaceConduit = front_replication::PlaceConduit;
    using SetTimeScale = front_replication::SetTimeScale;
    using PlaceSubway = front_replication::PlaceSubway;
    using DemolishSubway = front_replication::DemolishSubway;
    using TreasuryBalanceUpdate = front_replication::TreasuryBalanceUpdate;

    using Variant = std::variant<PlaceBuilding, DemolishBuilding, ZoneChange, DemolishConduit, PlaceConduit,
                                 SetTimeScale, PlaceSubway, DemolishSubway, TreasuryBalanceUpdate>;
    Variant value;

    FrontReplication() = default;
    template <AlternativeOf<decltype(value)> V>
    FrontReplication(V v) : value(std::move(v)) {}
    friend bool operator==(const FrontReplication&, const FrontReplication&) = default;

    // On the wire each edit is an object of one key, its name: {"PlaceBuilding":[name,tile,rotation,flag]}.
    static constexpr auto json_wrapped() { return json::wrapped(&FrontReplication::value); }
};

} // namespace quarvane::front_state

template <>
struct quarvane::json::EnumInfo<quarvane::front_state::FrontReplication::Variant> {
    static constexpr std::string_view name = "FrontReplication";
    static constexpr bool untagged = false;
};
