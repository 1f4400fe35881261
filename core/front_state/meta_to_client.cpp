/*
 * Builds the label that shows a player's name followed by the platform the identity comes from, in
 * parentheses.
 */
#include "core/front_state/meta_to_client.h"

namespace quarvane::front_state {

namespace {

std::string_view platform_label(UserPlatform platform) {
    switch (platform) {
    case UserPlatform::Itch:
        return "itch.io";
    case UserPlatform::Steam:
        return "Steam";
    case UserPlatform::Unauthenticated:
        break;
    }
    // Unauthenticated and any value outside the three enumerators fall through to here, so every
    // platform value gets a label.
    return "unauthenticated";
}

} // namespace

std::string UserDisplayInfo::label() const {
    std::string text = name_on_platform;
    // The name is used as stored, so an empty name gives " (Steam)".
    text += " (";
    text += platform_label(platform);
    text += ')';
    return text;
}

} // namespace quarvane::front_state
