#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "core/base/uuid.h"

namespace quarvane::online_menus {

// What the player chose to do once the menus are done: join a listing's server, join a typed address,
// or host a game. The front end turns it into the command that restarts the game.
struct MultiplayerCommand {
    struct JoinListing {
        Uuid listing;
    };
    struct JoinAddress {
        std::string address; // exactly as typed, possibly empty
    };
    struct Host {
        std::string config_json;
    };
    std::variant<JoinListing, JoinAddress, Host> value;

    // 0, 1 or 2, in the order above.
    std::int32_t kind() const { return static_cast<std::int32_t>(value.index()); }
    // The listing's UUID, the address or the configuration's JSON text.
    std::string text() const;
};

} // namespace quarvane::online_menus
