/*
 * Runs the multiplayer menus as a single variant screen. The constructor picks the first screen
 * from the cached login, and each step ticks whichever screen is current. The chooser and the
 * three wizards may hand back a next screen, which is swapped in by hiding the old root and
 * showing the new one. Only the logged-in menus' step returns a join or host command. back gives
 * Escape its meaning for each kind of screen, and all visibility goes through the shared UiState.
 */
#include "core/online_menus/server_browser_state.h"

#include <cstdio>
#include <utility>

#include <fmt/format.h>

#include "core/base/log_line.h"
#include "core/online/login_files.h"

namespace quarvane::online_menus {

namespace {

// A failed cache load is not fatal: its debug text is printed and the player starts on the login
// chooser instead.
Screen first_screen(UiState& ui, bool use_dev_infra, std::string_view pref_dir) {
    auto cached = online::load_cached_auth(pref_dir);
    if (cached) return LoggedIn(logged_in_menus_new(ui, use_dev_infra, pref_dir, std::move(*cached)));
    print_err("Can't load cached auth: {}", cached.error().debug());
    return login_chooser_new(ui, pref_dir);
}

} // namespace

// Gives the join listing's string form, the raw join address, or the host's config JSON, depending
// on which alternative is held.
std::string MultiplayerCommand::text() const {
    struct Text {
        std::string operator()(const JoinListing& c) const { return c.listing.to_string(); }
        std::string operator()(const JoinAddress& c) const { return c.address; }
        std::string operator()(const Host& c) const { return c.config_json; }
    };
    return std::visit(Text{}, value);
}

ServerBrowserState::ServerBrowserState(UiState& ui, bool use_dev_infra, std::string_view pref_dir)
    : screen_(first_screen(ui, use_dev_infra, pref_dir)) {}

void ServerBrowserState::show(UiState& ui) {
    ui.set_shown(root_of(screen_), true);
}

bool ServerBrowserState::is_shown(const UiState& ui) const {
    return ui.is_shown(root_of(screen_));
}

void ServerBrowserState::replace_screen(UiState& ui, Screen next) {
    // Hiding comes before the move because root_of(screen_) names the new root afterward, which
    // would leave the old root shown.
    ui.set_shown(root_of(screen_), false);
    screen_ = std::move(next);
    ui.set_shown(root_of(screen_), true);
}

std::optional<MultiplayerCommand> ServerBrowserState::step(UiState& ui, bool use_dev_infra,
                                                           std::string_view pref_dir, const MenuClock& now) {
    // While hidden, no screen ticks, so clicks already queued by listeners stay queued until it is
    // shown again.
    if (!ui.is_shown(root_of(screen_))) return std::nullopt;

    if (auto* chooser = std::get_if<LoginChooser>(&screen_)) {
        if (auto next = login_chooser_tick(*chooser, ui, use_dev_infra)) replace_screen(ui, std::move(*next));
        return std::nullopt;
    }
    if (auto* wizard = std::get_if<SkipLoginWizard>(&screen_)) {
        if (auto next = skip_login_wizard_tick(*wizard, ui, use_dev_infra, pref_dir))
            replace_screen(ui, std::move(*next));
        return std::nullopt;
    }
    if (auto* wizard = std::get_if<ItchWizard>(&screen_)) {
        if (auto next = itch_wizard_tick(*wizard, ui, use_dev_infra, pref_dir))
            replace_screen(ui, std::move(*next));
        return std::nullopt;
    }
    if (auto* wizard = std::get_if<SteamWizard>(&screen_)) {
        if (auto next = steam_wizard_tick(*wizard, ui, use_dev_infra, pref_dir))
            replace_screen(ui, std::move(*next));
        return std::nullopt;
    }

    // This is reached only after the four login screens were ruled out; std::get throws if the
    // screen holds anything else.
    LoggedInMenus& menus = *std::get<LoggedIn>(screen_).menus;
    auto outcome = menus.step(ui, pref_dir, now);
    if (outcome.screen) {
        menus.close_topmost(ui);
        // Close-topmost may have closed only a panel: the menu itself goes with its screen.
        ui.set_shown(menus.root(), false);
        screen_ = std::move(*outcome.screen);
        ui.set_shown(root_of(screen_), true);
    }
    // The command is returned even when the same step also switched screens.
    return std::move(outcome.command);
}

void ServerBrowserState::back(UiState& ui, std::string_view pref_dir) {
    if (auto* chooser = std::get_if<LoginChooser>(&screen_)) {
        ui.set_shown(chooser->root, false);
        return;
    }
    if (auto* menus = std::get_if<LoggedIn>(&screen_)) {
        menus->menus->close_topmost(ui);
        return;
    }
    // A wizard is left for a freshly built chooser, which is shown at once.
    ui.set_shown(root_of(screen_), false);
    LoginChooser chooser = login_chooser_new(ui, pref_dir);
    screen_ = std::move(chooser);
    ui.set_shown(root_of(screen_), true);
}

} // namespace quarvane::online_menus
