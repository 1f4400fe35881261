#pragma once

// The login a player holds: a signed account token or a name chosen without an account. A joining
// player's hello carries one, and the online menus keep one in their cached login file.

#include "core/base/json/describe.h"
#include "core/base/json/secret_text.h"
#include "core/base/variant_alternative.h"
#include "core/online/tokens.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace quarvane::online {

struct JwtOrUnauth {
    struct Jwt {
        json::SecretText token;
        friend bool operator==(const Jwt&, const Jwt&) = default;
        static constexpr auto json_variant() { return json::newtype_variant("Jwt", &Jwt::token); }
    };
    struct Unauthenticated {
        std::string supplied_name;
        friend bool operator==(const Unauthenticated&, const Unauthenticated&) = default;
        static constexpr auto json_variant() {
            return json::struct_variant<Unauthenticated>(
                "Unauthenticated", json::field("supplied_name", &Unauthenticated::supplied_name));
        }
    };
    using Variant = std::variant<Jwt, Unauthenticated>;
    Variant value;

    JwtOrUnauth() = default;
    template <AlternativeOf<decltype(value)> V>
    JwtOrUnauth(V v) : value(std::move(v)) {}
    friend bool operator==(const JwtOrUnauth&, const JwtOrUnauth&) = default;

    static constexpr auto json_wrapped() { return json::wrapped(&JwtOrUnauth::value); }
};

// Who a login names, to show it: read without checking the token's signature or time.
struct LoginDisplay {
    // The chosen name, the token's display info, or "<invalid token>" for a token that does not read
    // as a login token; the last two without an account are unauthenticated.
    UserDisplayInfo display;
    // The token's content, when the login is a readable login token.
    std::optional<LoginTokenInfo> token;
};
LoginDisplay login_display(const JwtOrUnauth& login);

} // namespace quarvane::online

template <>
struct quarvane::json::EnumInfo<quarvane::online::JwtOrUnauth::Variant> {
    static constexpr std::string_view name = "JwtOrUnauth";
    static constexpr bool untagged = false;
};
