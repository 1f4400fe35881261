#pragma once

#include "core/base/json/describe.h"
#include "core/base/json/error.h"
#include "core/base/json/secret_text.h"
#include "core/base/variant_alternative.h"
#include "core/online/login_record.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace quarvane::multiplayer {

// Who a joining player is: a signed account token, or a name chosen without an account.
using online::JwtOrUnauth;

struct GameHelloV1 {
    JwtOrUnauth authentication;
    // Absent when the player gave no password; written null then, read absent when null or missing.
    std::optional<json::SecretText> password_to_join;
    friend bool operator==(const GameHelloV1&, const GameHelloV1&) = default;

    static constexpr auto json_record() {
        return json::record<GameHelloV1>("GameHelloV1",
                                         json::field("authentication", &GameHelloV1::authentication),
                                         json::field("password_to_join", &GameHelloV1::password_to_join));
    }
};

// The first frame of a game connection; the variant's name is the hello's protocol version.
struct VersionedGameHello {
    struct V1 {
        GameHelloV1 hello;
        friend bool operator==(const V1&, const V1&) = default;
        static constexpr auto json_variant() { return json::newtype_variant("V1", &V1::hello); }
    };
    using Variant = std::variant<V1>;
    Variant value;

    VersionedGameHello() = default;
    template <AlternativeOf<decltype(value)> V>
    VersionedGameHello(V v) : value(std::move(v)) {}
    friend bool operator==(const VersionedGameHello&, const VersionedGameHello&) = default;

    static constexpr auto json_wrapped() { return json::wrapped(&VersionedGameHello::value); }
};

// The client's compact text of a hello: every key written, null for no password.
std::string write_hello_json(const VersionedGameHello& hello);

// The server's reading of a hello frame: the whole text is one hello, whitespace aside.
std::expected<VersionedGameHello, json::Error> read_hello_json(std::string_view text);

} // namespace quarvane::multiplayer

template <>
struct quarvane::json::EnumInfo<quarvane::multiplayer::VersionedGameHello::Variant> {
    static constexpr std::string_view name = "VersionedGameHello";
    static constexpr bool untagged = false;
};
