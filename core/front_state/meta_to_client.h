#pragma once

#include "core/base/json/describe.h"
#include "core/base/uuid.h"
#include "core/base/variant_alternative.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace quarvane::front_state {

// Where a player identity comes from.
enum class UserPlatform : std::uint8_t { Itch, Steam, Unauthenticated };

constexpr auto json_enum(UserPlatform) {
    return json::EnumNames<UserPlatform, 3>{"UserPlatform", {"Itch", "Steam", "Unauthenticated"}};
}

// A player's name is shown at most this long (a name of 32 characters of any script fits); a longer
// one is cut at the end of a character.
inline constexpr std::size_t kMaxPlayerNameBytes = 128;

// How a player is shown.
struct UserDisplayInfo {
    std::string name_on_platform;
    UserPlatform platform = UserPlatform::Unauthenticated;
    std::optional<std::string> icon_url;

    friend bool operator==(const UserDisplayInfo&, const UserDisplayInfo&) = default;

    // The name and the platform, as the profile and the player list show them: "Ann (itch.io)",
    // "Bo (Steam)", "Cy (unauthenticated)".
    std::string label() const;

    // A missing or null icon_url is no icon.
    static constexpr auto json_record() {
        using U = UserDisplayInfo;
        return json::record<U>("UserDisplayInfo", json::field("name_on_platform", &U::name_on_platform),
                               json::field("platform", &U::platform), json::field("icon_url", &U::icon_url));
    }
};

// A game server's meta message to a client: a player joined or left, or a chat line. The front state
// only carries it to its owner.
struct MetaToClient {
    struct PlayerJoined {
        Uuid id;
        UserDisplayInfo info;
        friend bool operator==(const PlayerJoined&, const PlayerJoined&) = default;
        static constexpr auto json_variant() {
            return json::tuple_variant("PlayerJoined", &PlayerJoined::id, &PlayerJoined::info);
        }
    };
    struct PlayerLeft {
        Uuid id;
        friend bool operator==(const PlayerLeft&, const PlayerLeft&) = default;
        static constexpr auto json_variant() { return json::newtype_variant("PlayerLeft", &PlayerLeft::id); }
    };
    struct ChatMsg {
        std::string text;
        friend bool operator==(const ChatMsg&, const ChatMsg&) = default;
        static constexpr auto json_variant() { return json::newtype_variant("ChatMsg", &ChatMsg::text); }
    };

    using Variant = std::variant<PlayerJoined, PlayerLeft, ChatMsg>;
    Variant value;

    MetaToClient() = default;
    template <AlternativeOf<decltype(value)> V>
    MetaToClient(V v) : value(std::move(v)) {}
    friend bool operator==(const MetaToClient&, const MetaToClient&) = default;

    // On the wire: {"PlayerJoined":[id,{...}]}, {"PlayerLeft":id}, {"ChatMsg":text}.
    static constexpr auto json_wrapped() { return json::wrapped(&MetaToClient::value); }
};

} // namespace quarvane::front_state

template <>
struct quarvane::json::EnumInfo<quarvane::front_state::MetaToClient::Variant> {
    static constexpr std::string_view name = "MetaToClient";
    static constexpr bool untagged = false;
};
