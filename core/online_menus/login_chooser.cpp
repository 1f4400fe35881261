/*
 * Builds the login chooser and the plain-name wizard and runs their ticks, and defines LoggedIn's
 * special members and root_of. Each builder finds its nodes by name and wires its buttons to a new
 * channel of its enum messages; each tick drains that channel and returns the last screen asked
 * for. The chooser removes the cached login when built, so every way back to it logs out.
 */
#include "core/online_menus/screens.h"

#include <string>
#include <utility>

#include "core/menus/screen.h"
#include "core/multiplayer/game_hello.h"
#include "core/online/login_files.h"
#include "core/online_menus/logged_in_menus.h"

namespace quarvane::online_menus {

namespace {

template <class Msg>
void add_removable(UiState& ui, std::size_t index, const Sender<Msg>& sender, Msg message) {
    // The message is copied into the listener and sent on each click.
    ui.add_click_listener(index, removable_listener(sender.clone(), message));
}

SkipLoginWizard skip_login_wizard_new(UiState& ui) {
    const std::size_t root = ui.index_of("skip login wizard - back");
    const std::size_t name = ui.index_of("skip login wizard - username typing");
    const std::size_t go = ui.index_of("skip login wizard - continue button");
    const std::size_t cancel = ui.index_of("skip login wizard - cancel button");
    auto [sender, receiver] = make_channel<SkipLoginMessage>();
    add_removable(ui, go, sender, SkipLoginMessage::Continue);
    add_removable(ui, cancel, sender, SkipLoginMessage::Cancel);
    return SkipLoginWizard{std::move(receiver), root, name};
}

} // namespace

// Defined here, where LoggedInMenus is complete, as unique_ptr's destructor needs it.
LoggedIn::LoggedIn(std::unique_ptr<LoggedInMenus> m) : menus(std::move(m)) {}
LoggedIn::LoggedIn(LoggedIn&&) noexcept = default;
LoggedIn& LoggedIn::operator=(LoggedIn&&) noexcept = default;
LoggedIn::~LoggedIn() = default;

// A LoggedIn screen asks its menus for the root; every other screen stores it.
std::size_t root_of(const Screen& screen) {
    struct Root {
        std::size_t operator()(const LoginChooser& s) const { return s.root; }
        std::size_t operator()(const SkipLoginWizard& s) const { return s.root; }
        std::size_t operator()(const ItchWizard& s) const { return s.root; }
        std::size_t operator()(const SteamWizard& s) const { return s.root; }
        std::size_t operator()(const LoggedIn& s) const { return s.menus->root(); }
    };
    return std::visit(Root{}, screen);
}

LoginChooser login_chooser_new(UiState& ui, std::string_view pref_dir) {
    // Logs out first, before any node is found or button wired.
    online::remove_cached_auth(pref_dir);
    const std::size_t root = ui.index_of("login chooser - back");
    const std::size_t itch = ui.index_of("login chooser - itch.io button");
    const std::size_t steam = ui.index_of("login chooser - steam button");
    const std::size_t unauth = ui.index_of("login chooser - unauthenticated button");
    const std::size_t cancel = ui.index_of("login chooser - cancel button");
    auto [sender, receiver] = make_channel<ChooserMessage>();
    add_removable(ui, cancel, sender, ChooserMessage::Cancel);
    add_removable(ui, itch, sender, ChooserMessage::Itch);
    add_removable(ui, steam, sender, ChooserMessage::Steam);
    add_removable(ui, unauth, sender, ChooserMessage::Unauthenticated);
    // The root's shown flag is left untouched; the caller decides visibility.
    return LoginChooser{std::move(receiver), root};
}

std::optional<Screen> login_chooser_tick(LoginChooser& chooser, UiState& ui, bool use_dev_infra) {
    std::optional<Screen> pending;
    drain_messages(chooser.messages, [&](ChooserMessage message) {
        // Once the root is hidden, for instance by a Cancel earlier in the same drain, later
        // messages are dropped.
        if (!ui.is_shown(chooser.root)) return;
        switch (message) {
        case ChooserMessage::Cancel:
            ui.set_shown(chooser.root, false);
            break;
        case ChooserMessage::Itch:
            // An earlier wizard of this frame goes first (its listener with it).
            pending.reset();
            pending.emplace(itch_wizard_new(ui, use_dev_infra));
            break;
        case ChooserMessage::Steam:
            pending.reset();
            pending.emplace(steam_wizard_new(ui));
            break;
        // The unauthenticated choice leads to the name wizard, not straight into the menus.
        case ChooserMessage::Unauthenticated:
            pending.reset();
            pending.emplace(skip_login_wizard_new(ui));
            break;
        }
    });
    return pending;
}

std::optional<Screen> skip_login_wizard_tick(SkipLoginWizard& wizard, UiState& ui, bool use_dev_infra,
                                             std::string_view pref_dir) {
    std::optional<Screen> pending;
    drain_messages(wizard.messages, [&](SkipLoginMessage message) {
        // The earlier screen goes before the next is built: both write the cached login.
        pending.reset();
        switch (message) {
        case SkipLoginMessage::Cancel:
            pending.emplace(login_chooser_new(ui, pref_dir));
            break;
        case SkipLoginMessage::Continue: {
            // The name is taken as typed, empty when the field has no text; nothing here checks
            // it.
            const auto& typed = ui.text(wizard.name_typing);
            multiplayer::JwtOrUnauth login{
                multiplayer::JwtOrUnauth::Unauthenticated{typed ? *typed : std::string()}};
            pending.emplace(LoggedIn(logged_in_menus_new(ui, use_dev_infra, pref_dir, std::move(login))));
            break;
        }
        }
    });
    return pending;
}

} // namespace quarvane::online_menus
