/*
 * Builds what a held login shows: a chosen name passes through as unauthenticated, and a token is
 * decoded without verifying it so its display info can be used.
 */
#include "core/online/login_record.h"

namespace quarvane::online {

LoginDisplay login_display(const JwtOrUnauth& login) {
    if (const auto* unauth = std::get_if<JwtOrUnauth::Unauthenticated>(&login.value)) {
        return LoginDisplay{
            UserDisplayInfo{unauth->supplied_name, UserPlatform::Unauthenticated, std::nullopt},
            std::nullopt};
    }
    std::optional<LoginTokenInfo> token =
        decode_token_unverified(std::get<JwtOrUnauth::Jwt>(login.value).token.text);
    // An unreadable token still yields a display, named "<invalid token>", with no token content.
    if (!token) {
        return LoginDisplay{UserDisplayInfo{"<invalid token>", UserPlatform::Unauthenticated, std::nullopt},
                            std::nullopt};
    }
    UserDisplayInfo display = token->display_info;
    return LoginDisplay{std::move(display), std::move(token)};
}

} // namespace quarvane::online
