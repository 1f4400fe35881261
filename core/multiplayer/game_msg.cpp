#include "core/multiplayer/game_msg.h"

#include "core/base/json/codec.h"
#include "core/base/log_line.h"
#include "core/saves/records.h"

namespace quarvane::multiplayer {
namespace {

// The peer's text is shown escaped and cut, as every line shows what a peer sent.
void print_refusal(std::string_view text, const json::Error& error) {
    print_out("Can't deserialize JSON. Content: {}, Error: {}", bounded_debug(text),
              bounded_plain(error.text()));
}

template <class T>
std::optional<T> decode_or_print(std::string_view text) {
    auto msg = json::decode<T>(text);
    if (!msg) {
        print_refusal(text, msg.error());
        return std::nullopt;
    }
    return std::move(*msg);
}

} // namespace

std::string encode_game_msg_to_client(const GameMsgToClient& msg) {
    return json::encode_message(msg);
}

std::string encode_game_msg_to_server(const GameMsgToServer& msg) {
    return json::encode_message(msg);
}

std::optional<GameMsgToClient> decode_game_msg_to_client(std::string_view text) {
    auto msg = decode_or_print<GameMsgToClient>(text);
    // A reachability answer is a tile map sent as pairs: a tile given twice keeps its later mode.
    if (msg) {
        if (auto* update = std::get_if<GameMsgToClient::SimUpdate>(&msg->value)) {
            if (auto* reach = std::get_if<SimUpdateMsg::QueriedReachable>(&update->msg.value))
                saves::forms::keep_last_tiles(reach->tiles.tile_modes);
        }
    }
    return msg;
}

std::optional<GameMsgToServer> decode_game_msg_to_server(std::string_view text) {
    return decode_or_print<GameMsgToServer>(text);
}

std::expected<GameMsgToServer, json::Error> read_game_msg_to_server(std::string_view text) {
    return json::decode<GameMsgToServer>(text);
}

} // namespace quarvane::multiplayer
