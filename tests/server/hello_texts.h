#pragma once

// Hellos as a client writes them, for the tests of the server's hello checks.

#include "core/base/json/secret_text.h"
#include "core/multiplayer/game_hello.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quarvane::server::testing {

// A body behind its 8-byte little-endian length, as the message stream frames it.
inline std::string frame(std::string_view body) {
    std::string out(8, '\0');
    for (std::size_t i = 0; i < 8; ++i)
        out[i] = static_cast<char>(static_cast<std::uint64_t>(body.size()) >> (8 * i));
    return out.append(body);
}

inline std::string hello_text(multiplayer::JwtOrUnauth authentication, std::optional<std::string> password) {
    multiplayer::GameHelloV1 hello{std::move(authentication), std::nullopt};
    if (password) hello.password_to_join = json::SecretText{*password};
    return multiplayer::write_hello_json(
        multiplayer::VersionedGameHello{multiplayer::VersionedGameHello::V1{std::move(hello)}});
}

inline multiplayer::JwtOrUnauth unauth(std::string name) {
    return multiplayer::JwtOrUnauth::Unauthenticated{std::move(name)};
}
inline multiplayer::JwtOrUnauth jwt(std::string token) {
    return multiplayer::JwtOrUnauth::Jwt{json::SecretText{std::move(token)}};
}

} // namespace quarvane::server::testing
