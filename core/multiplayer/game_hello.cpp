/*
 * Wraps the JSON codec for the game hello: the client writes it as compact text, and the server
 * decodes it back.
 */
#include "core/multiplayer/game_hello.h"

#include "core/base/json/codec.h"

namespace quarvane::multiplayer {

std::string write_hello_json(const VersionedGameHello& hello) {
    return json::encode_message(hello);
}

std::expected<VersionedGameHello, json::Error> read_hello_json(std::string_view text) {
    return json::decode<VersionedGameHello>(text);
}

} // namespace quarvane::multiplayer
