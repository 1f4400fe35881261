#pragma once

// The publishing-token dialog's state, shared between the main thread and the request threads. A
// request thread stores only its result; the main thread stamps each result with its own clock the
// first time it sees it, so the dialog's timings follow the clock the menus are stepped with.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

namespace quarvane::online_menus {

using MenuClock = std::chrono::steady_clock;

struct TokenRequestState {
    struct Requesting {};
    struct TokenReady {
        std::string token; // the publishing token: kept here and on the clipboard only
        std::optional<MenuClock::time_point> arrived;
        std::uint64_t lifespan_seconds = 0;
    };
    struct StatusMessage {
        std::string text;
        std::optional<MenuClock::time_point> set;
        MenuClock::duration duration{};
    };
    std::variant<Requesting, TokenReady, StatusMessage> value;
};

struct SharedTokenState {
    std::mutex lock;
    TokenRequestState state;
};

inline constexpr std::chrono::milliseconds kTokenReevaluateAfter{400};
inline constexpr std::chrono::seconds kTokenRenewAfter{300};
inline constexpr std::chrono::seconds kTokenFailureShownFor{5};

inline constexpr std::string_view kTokenFailurePrefix = "Failed to request game server token: ";

// Asks the account service for a publishing token lasting `lifespan_seconds` and stores the token or
// the failure text in `shared`. Blocks; the dialog runs it on a thread of its own that holds its own
// reference to the shared state, so it may end after the menus are gone.
void request_game_server_token(std::string login_token, std::uint64_t lifespan_seconds, bool use_dev_infra,
                               const std::shared_ptr<SharedTokenState>& shared);

} // namespace quarvane::online_menus
