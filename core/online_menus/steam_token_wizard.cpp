/*
 * Runs the screen that waits for the authorizer to produce a login token. steam_wizard_new looks
 * up the wizard's root and status elements and wires the cancel button to a channel.
 * steam_wizard_tick runs once a frame: it drains that channel, then polls the process-wide
 * authorizer status. A message status is shown in the status element. A token turns into the
 * logged-in menus. A cancel with no token returns to the login chooser.
 */
#include <string>
#include <utility>

#include "core/menus/screen.h"
#include "core/multiplayer/game_hello.h"
#include "core/online/authorizer.h"
#include "core/online_menus/logged_in_menus.h"
#include "core/online_menus/screens.h"

namespace quarvane::online_menus {

SteamWizard steam_wizard_new(UiState& ui) {
    const std::size_t root = ui.index_of("steam token wizard - back");
    const std::size_t status = ui.index_of("steam token wizard - status");
    const std::size_t cancel = ui.index_of("steam token wizard - cancel button");
    auto [sender, receiver] = make_channel<SteamWizardMessage>();
    // Each click sends Cancel through a clone of the sender; the receiver stays in the wizard, so
    // clicks queue until the next tick drains them.
    ui.add_click_listener(cancel, removable_listener(sender.clone(), SteamWizardMessage::Cancel));
    return SteamWizard{std::move(receiver), root, status};
}

std::optional<Screen> steam_wizard_tick(SteamWizard& wizard, UiState& ui, bool use_dev_infra,
                                        std::string_view pref_dir) {
    std::optional<Screen> pending;
    // Several cancels in one tick still yield a single chooser, because the earlier one is dropped
    // before the next is built.
    drain_messages(wizard.messages, [&](SteamWizardMessage) {
        pending.reset();
        pending.emplace(login_chooser_new(ui, pref_dir));
    });

    online::AuthorizerStatus status = online::current_authorizer_status();
    if (auto* message = std::get_if<online::AuthorizerStatus::Message>(&status.value)) {
        ui.set_text(wizard.status, message->text);
        return pending;
    }
    // A token wins over a cancel of the same tick; the chooser built for it goes first, since both
    // screens write the cached login.
    pending.reset();
    // Any status that is not a Message is read as the Token alternative.
    multiplayer::JwtOrUnauth login{multiplayer::JwtOrUnauth::Jwt{
        json::SecretText{std::move(std::get<online::AuthorizerStatus::Token>(status.value).token)}}};
    pending.emplace(LoggedIn(logged_in_menus_new(ui, use_dev_infra, pref_dir, std::move(login))));
    return pending;
}

} // namespace quarvane::online_menus
