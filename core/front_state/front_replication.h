#pragma once

#include "core/base/json/describe.h"
#include "core/base/variant_alternative.h"
#include "core/front_state/deps.h"
#include "core/front_state/edit.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace quarvane::front_state {

namespace front_replication {
struct TreasuryBalanceUpdate {
    std::int64_t balance = 0;
    friend bool operator==(const TreasuryBalanceUpdate&, const TreasuryBalanceUpdate&) = default;
    static constexpr auto json_variant() {
        return json::newtype_variant("TreasuryBalanceUpdate", &TreasuryBalanceUpdate::balance);
    }
};
} // namespace front_replication

// One edit applied to a game server's front state and repeated to every client, or the server's new
// treasury balance.
struct FrontReplication : edit::Kinds {
    using TreasuryBalanceUpdate = front_replication::TreasuryBalanceUpdate;

    using Variant = edit::Variant<TreasuryBalanceUpdate>;
    Variant value;

    FrontReplication() = default;
    template <AlternativeOf<decltype(value)> V>
    FrontReplication(V v) : value(std::move(v)) {}
    explicit FrontReplication(Edit edit)
        : value(std::visit([](auto& e) -> Variant { return std::move(e); }, edit.value)) {}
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
