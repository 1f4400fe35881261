#pragma once

// The game messages of a connection after the hello, one per frame, and their JSON texts. The
// functions that encode and decode them need the codecs of the front state's world records
// (core/saves/records.h); only game_msg.cpp instantiates them.

#include "core/base/json/describe.h"
#include "core/base/json/error.h"
#include "core/base/variant_alternative.h"
#include "core/front_state/front_data.h"
#include "core/front_state/front_replication.h"
#include "core/front_state/meta_to_client.h"
#include "core/multiplayer/control_event_msg.h"
#include "core/multiplayer/sim_update.h"
#include "core/sim/outputs.h"

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace quarvane::multiplayer {

using front_state::FrontData;
using front_state::FrontReplication;
using front_state::MetaToClient;

// A player's meta message to the server: one chat line.
struct MetaToServer {
    struct ChatMsg {
        std::string text;
        friend bool operator==(const ChatMsg&, const ChatMsg&) = default;
        static constexpr auto json_variant() { return json::newtype_variant("ChatMsg", &ChatMsg::text); }
    };
    using Variant = std::variant<ChatMsg>;
    Variant value;

    MetaToServer() = default;
    template <AlternativeOf<decltype(value)> V>
    MetaToServer(V v) : value(std::move(v)) {}
    friend bool operator==(const MetaToServer&, const MetaToServer&) = default;

    static constexpr auto json_wrapped() { return json::wrapped(&MetaToServer::value); }
};

// A player's message to the game server.
struct GameMsgToServer {
    struct KeepAlivePulse {
        friend bool operator==(const KeepAlivePulse&, const KeepAlivePulse&) = default;
        static constexpr auto json_variant() { return json::unit_variant<KeepAlivePulse>("KeepAlivePulse"); }
    };
    struct Control {
        ControlEventMsg msg;
        friend bool operator==(const Control&, const Control&) = default;
        static constexpr auto json_variant() { return json::newtype_variant("Control", &Control::msg); }
    };
    struct Meta {
        MetaToServer msg;
        friend bool operator==(const Meta&, const Meta&) = default;
        static constexpr auto json_variant() { return json::newtype_variant("Meta", &Meta::msg); }
    };

    using Variant = std::variant<KeepAlivePulse, Control, Meta>;
    Variant value;

    GameMsgToServer() = default;
    template <AlternativeOf<decltype(value)> V>
    GameMsgToServer(V v) : value(std::move(v)) {}
    friend bool operator==(const GameMsgToServer&, const GameMsgToServer&) = default;

    static constexpr auto json_wrapped() { return json::wrapped(&GameMsgToServer::value); }
};

// The game server's message to one player. The whole world travels behind a pointer so that the
// message itself stays small.
struct GameMsgToClient {
    struct KeepAlivePulse {
        static constexpr auto json_variant() { return json::unit_variant<KeepAlivePulse>("KeepAlivePulse"); }
    };
    struct Meta {
        MetaToClient msg;
        static constexpr auto json_variant() { return json::newtype_variant("Meta", &Meta::msg); }
    };
    struct SimUpdate {
        SimUpdateMsg msg;
        static constexpr auto json_variant() { return json::newtype_variant("SimUpdate", &SimUpdate::msg); }
    };
    struct InfoUpdate {
        sim::InfoUpdate update;
        static constexpr auto json_variant() {
            return json::newtype_variant("InfoUpdate", &InfoUpdate::update);
        }
    };
    struct Replication {
        FrontReplication replication;
        static constexpr auto json_variant() {
            return json::newtype_variant("Replication", &Replication::replication);
        }
    };
    struct InitialFront {
        // Never null in a message that is sent; a null world makes the encoder fail.
        std::unique_ptr<FrontData> data;
        static constexpr auto json_variant() {
            return json::newtype_variant("InitialFront", &InitialFront::data);
        }
    };

    using Variant = std::variant<KeepAlivePulse, Meta, SimUpdate, InfoUpdate, Replication, InitialFront>;
    Variant value;

    GameMsgToClient() = default;
    template <AlternativeOf<decltype(value)> V>
    GameMsgToClient(V v) : value(std::move(v)) {}

    static constexpr auto json_wrapped() { return json::wrapped(&GameMsgToClient::value); }
};

// The compact JSON text of a message, or "CANNOT SERIALIZE" should the writer fail.
std::string encode_game_msg_to_client(const GameMsgToClient& msg);
std::string encode_game_msg_to_server(const GameMsgToServer& msg);

// The message a whole text holds. A text that is none prints "Can't deserialize JSON. Content: TEXT,
// Error: ERROR" on standard output and gives nothing.
std::optional<GameMsgToClient> decode_game_msg_to_client(std::string_view text);
std::optional<GameMsgToServer> decode_game_msg_to_server(std::string_view text);
// The same without the line: for a reader that reports refusals itself.
std::expected<GameMsgToServer, json::Error> read_game_msg_to_server(std::string_view text);

} // namespace quarvane::multiplayer

template <>
struct quarvane::json::EnumInfo<quarvane::multiplayer::MetaToServer::Variant> {
    static constexpr std::string_view name = "MetaToServer";
    static constexpr bool untagged = false;
};
template <>
struct quarvane::json::EnumInfo<quarvane::multiplayer::GameMsgToServer::Variant> {
    static constexpr std::string_view name = "GameMsgToServer";
    static constexpr bool untagged = false;
};
template <>
struct quarvane::json::EnumInfo<quarvane::multiplayer::GameMsgToClient::Variant> {
    static constexpr std::string_view name = "GameMsgToClient";
    static constexpr bool untagged = false;
};
