/*
 * Runs one blocking publishing-token request and publishes the outcome into the shared dialog
 * state. The outcome is either the token with its lifespan, or the failure text shown for
 * kTokenFailureShownFor. Both leave their time stamp empty.
 */
#include "core/online_menus/token_request.h"

#include "core/online/account_requests.h"

namespace quarvane::online_menus {

void request_game_server_token(std::string login_token, std::uint64_t lifespan_seconds, bool use_dev_infra,
                               const std::shared_ptr<SharedTokenState>& shared) {
    auto minted = online::mint_game_server_publishing_token(use_dev_infra, login_token, lifespan_seconds);
    TokenRequestState next;
    if (minted) {
        next.value = TokenRequestState::TokenReady{std::move(*minted), std::nullopt, lifespan_seconds};
    } else {
        next.value = TokenRequestState::StatusMessage{std::string(kTokenFailurePrefix) +
                                                          online::describe(minted.error()),
                                                      std::nullopt, kTokenFailureShownFor};
    }
    // The lock is taken only after the request returns, so the blocking call never holds it
    // against the main thread.
    std::lock_guard guard(shared->lock);
    shared->state = std::move(next);
}

} // namespace quarvane::online_menus
