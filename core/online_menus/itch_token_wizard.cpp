/*
 * Builds the itch.io token wizard and runs it frame by frame. Construction finds the wizard's
 * nodes, wires four buttons into one channel and starts a local listener that posts into the same
 * channel. Each tick then applies clicks and listener messages in arrival order through one
 * visitor, until a token yields the logged-in menus. The ItchWizard keeps the CancelOnDrop that
 * stops the listener when the wizard goes, and the port the listener reported, which shapes the
 * OAuth address of later ticks.
 */
#include <string>
#include <utility>

#include <fmt/format.h>

#include "core/menus/screen.h"
#include "core/multiplayer/game_hello.h"
#include "core/online/browser_launcher.h"
#include "core/online_menus/clipboard.h"
#include "core/online_menus/logged_in_menus.h"
#include "core/online_menus/screens.h"

namespace quarvane::online_menus {

namespace {

using Msg = online::ItchWizardMsg;

// Each listener gets its own clone of the sender, so a click keeps posting for as long as the
// channel's receiver lives.
template <class M>
void listen(UiState& ui, std::size_t index, const Sender<Msg>& sender, M message) {
    ui.add_click_listener(index, removable_listener(sender.clone(), Msg{std::move(message)}));
}

// The token goes into the JWT branch unchanged; nothing here checks its form.
multiplayer::JwtOrUnauth token_login(std::string token) {
    return multiplayer::JwtOrUnauth{multiplayer::JwtOrUnauth::Jwt{json::SecretText{std::move(token)}}};
}

} // namespace

ItchWizard itch_wizard_new(UiState& ui, bool use_dev_infra, const online::ItchListenerOptions& listener) {
    const std::size_t root = ui.index_of("itch token wizard - back");
    const std::size_t cancel = ui.index_of("itch token wizard - cancel button");
    const std::size_t launch = ui.index_of("itch token wizard - launch browser");
    const std::size_t copy = ui.index_of("itch token wizard - manual copy url");
    const std::size_t submit = ui.index_of("itch token wizard - manual typing submit");
    const std::size_t status = ui.index_of("itch token wizard - status");
    // Written before the listener starts, so the port or error it reports later overwrites this
    // text.
    ui.set_text(status, "Opening local web server to receive JWT...");

    auto [sender, receiver] = make_channel<Msg>();
    listen(ui, cancel, sender, Msg::Cancel{});
    listen(ui, launch, sender, Msg::LaunchBrowser{});
    listen(ui, copy, sender, Msg::CopyUrl{});
    listen(ui, submit, sender, Msg::SubmitClipboard{});

    // The token moves into the CancelOnDrop, so destroying the wizard cancels the listener; the
    // port stays empty until a ListeningOnPort message arrives.
    CancellationToken token;
    online::start_itch_listener(sender.clone(), token, use_dev_infra, listener);
    return ItchWizard{std::move(receiver), root, status, std::make_unique<CancelOnDrop>(std::move(token)),
                      std::nullopt};
}

std::optional<Screen> itch_wizard_tick(ItchWizard& wizard, UiState& ui, bool use_dev_infra,
                                       std::string_view pref_dir) {
    // One address for the whole tick: a port told in this tick counts from the next one.
    const std::string url = online::itch_oauth_url(use_dev_infra, wizard.port);
    // Holds the last screen asked for in this tick; empty when nothing asked to leave.
    std::optional<Screen> pending;

    struct Apply {
        ItchWizard& wizard;
        UiState& ui;
        bool use_dev_infra;
        std::string_view pref_dir;
        const std::string& url;
        std::optional<Screen>& pending;

        // The earlier screen goes before the next is built: both touch the cached login.
        void log_in(std::string token) const {
            pending.reset();
            pending.emplace(
                LoggedIn(logged_in_menus_new(ui, use_dev_infra, pref_dir, token_login(std::move(token)))));
        }

        // A new chooser logs out, so an earlier screen of this tick is dropped before it is built.
        void operator()(Msg::Cancel) const {
            pending.reset();
            pending.emplace(login_chooser_new(ui, pref_dir));
        }
        // Only a failure changes the status; a successful launch leaves the listener's text in
        // place.
        void operator()(Msg::LaunchBrowser) const {
            if (auto launched = online::launch_browser(url); !launched)
                ui.set_text(wizard.status, fmt::format("Can't launch web browser: {}", launched.error()));
        }
        void operator()(Msg::CopyUrl) const { copy_text_to_clipboard(url); }
        void operator()(Msg::SubmitClipboard) const { log_in(read_clipboard_text()); }
        void operator()(Msg::ListenError& failed) const {
            ui.set_text(wizard.status,
                        fmt::format("Can't listen for JWT in local HTTP server: {}", failed.error));
        }
        // The stored port is read by the next tick's address, not by messages still queued in this
        // one.
        void operator()(Msg::ListeningOnPort listening) const {
            ui.set_text(wizard.status,
                        fmt::format("Local HTTP server listening on port {}.", listening.port));
            wizard.port = listening.port;
        }
        void operator()(Msg::TokenReceived& received) const { log_in(std::move(received.token)); }
    };
    const Apply apply{wizard, ui, use_dev_infra, pref_dir, url, pending};
    // The first token taken ends the wizard: what comes after it in the channel is never read, so a
    // second hand-over cannot replace the login the player already has.
    while (!(pending && std::holds_alternative<LoggedIn>(*pending))) {
        auto message = wizard.messages.try_recv();
        // An empty channel ends the tick; the rest waits for the next frame.
        if (!message) break;
        std::visit(apply, message->value);
    }
    return pending;
}

} // namespace quarvane::online_menus
