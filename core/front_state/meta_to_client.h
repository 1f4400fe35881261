#pragma once

#include "core/base/uuid.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace quarvane::front_state {

// Where a player identity comes from.
enum class UserPlatform : std::uint8_t { Itch, Steam, Unauthenticated };

// How a player is shown.
struct UserDisplayInfo {
    std::string name_on_platform;
    UserPlatform platform = UserPlatform::Unauthenticated;
    std::optional<std::string> icon_url;

    friend bool operator==(const UserDisplayInfo&, const UserDisplayInfo&) = default;
};

// A game server's meta message to a client: a player joined or left, or a chat line. The front state
// only carries it to its owner.
struct MetaToClient {
    struct PlayerJoined {
        Uuid id;
        UserDisplayInfo info;
        friend bool operator==(const PlayerJoined&, const PlayerJoined&) = default;
    };
    struct PlayerLeft {
        Uuid id;
        friend bool operator==(const PlayerLeft&, const PlayerLeft&) = default;
    };
    struct ChatMsg {
        std::string text;
        friend bool operator==(const ChatMsg&, const ChatMsg&) = default;
    };

    std::variant<PlayerJoined, PlayerLeft, ChatMsg> value;

    template <class V>
    MetaToClient(V v) : value(std::move(v)) {}
    friend bool operator==(const MetaToClient&, const MetaToClient&) = default;
};

} // namespace quarvane::front_state
