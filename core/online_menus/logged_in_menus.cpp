/*
 * Builds and runs the logged-in multiplayer menu. The constructor caches the login, resolves node
 * indices by name, wires clicks into a MainMenuEvent channel, fills the profile line and starts
 * the icon download, and builds the server browser for token logins and the host screen. Each step
 * masks the typed password, applies drained events to an Outcome, swaps in a renewal wizard once
 * the token has expired, then polls the browser and host screen. The first command handed out sets
 * starting_, after which step does nothing; close_topmost hides one open panel per call.
 */
#include "core/online_menus/logged_in_menus.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "core/base/atomic_file.h"
#include "core/base/log_line.h"
#include "core/base/read_file.h"
#include "core/base/utf8.h"
#include "core/menus/screen.h"
#include "core/online/login_files.h"
#include "core/online/login_record.h"
#include "core/online/pending_join_password.h"
#include "core/online/user_icon_download.h"

namespace quarvane::online_menus {

namespace {

using Event = MainMenuEvent;
using online::UserDisplayInfo;
using online::UserPlatform;

template <class E>
void listen(UiState& ui, std::size_t index, const Sender<Event>& sender, E event) {
    ui.add_click_listener(index, removable_listener(sender.clone(), Event{std::move(event)}));
}

// The address of the last join by address, so that a join that failed can be tried again, or the same
// server joined again, without typing it anew.
constexpr std::string_view kLastJoinAddressFile = "last-join-address.txt";
// The same limit bounds both the read and the save, so an address longer than it is still joined
// but never remembered.
constexpr std::size_t kLastJoinAddressLimit = 4096;

// A file read_file cannot give, an empty one, or text that is not valid UTF-8 yields nothing, and
// the address field keeps whatever text it had.
std::optional<std::string> load_last_join_address(const std::filesystem::path& pref_dir) {
    auto text = read_file(pref_dir / kLastJoinAddressFile, kLastJoinAddressLimit);
    if (!text || text->empty() || !is_valid_utf8(*text)) return std::nullopt;
    return std::move(*text);
}

void save_last_join_address(std::string_view pref_dir, std::string_view address) {
    const std::filesystem::path path = std::filesystem::path(pref_dir) / kLastJoinAddressFile;
    // A failed save is only logged; the join goes ahead without it.
    if (auto written = write_file_atomically(path, address); !written) {
        print_err("Failed to remember the join address in {}: {}", path.string(), written.error().message());
    }
}

// What a pressed button says while the game is rebuilt around its command, which takes seconds.
constexpr std::string_view kConnectingLabel = "Connecting...";
constexpr std::string_view kStartingLabel = "Starting...";

// Entry i is paired with kSkipDescribeNames[i]: a non-token login copies the skip wizard's text
// into this node.
constexpr const char* kDescribeNames[2] = {"multiplayer main menu - unauth describe 1",
                                           "multiplayer main menu - unauth describe 2"};
constexpr const char* kSkipDescribeNames[2] = {"skip login wizard - describe 1",
                                               "skip login wizard - describe 2"};

} // namespace

// Delegates so the channel exists before the member initializers run: the receiver becomes
// events_, and the sender is only cloned into listeners.
LoggedInMenus::LoggedInMenus(UiState& ui, bool use_dev_infra, std::string_view pref_dir,
                             multiplayer::JwtOrUnauth login)
    : LoggedInMenus(ui, use_dev_infra, pref_dir, std::move(login), make_channel<Event>()) {}

LoggedInMenus::LoggedInMenus(UiState& ui, bool use_dev_infra, std::string_view pref_dir,
                             multiplayer::JwtOrUnauth login,
                             std::pair<Sender<Event>, Receiver<Event>> channel)
    : events_(std::move(channel.second)), use_dev_infra_(use_dev_infra) {
    // The sender itself dies with the constructor; only its clones in the click listeners and the
    // icon callback keep the channel fed.
    const Sender<Event>& sender = channel.first;
    online::save_cached_auth(pref_dir, login);

    Nodes& n = nodes_;
    // Member pointers paired with node names fill Nodes in one loop; the two-entry describe array
    // is filled separately below.
    static constexpr std::pair<std::size_t Nodes::*, const char*> kNodeNames[] = {
        {&Nodes::root, "multiplayer main menu - back"},
        {&Nodes::cancel, "multiplayer main menu - cancel button"},
        {&Nodes::back_to_login_chooser, "multiplayer main menu - back to login chooser"},
        {&Nodes::profile_name, "multiplayer main menu - profile name"},
        {&Nodes::profile_icon, "multiplayer main menu - profile icon"},
        {&Nodes::direct_connect, "multiplayer main menu - direct connect"},
        {&Nodes::host, "multiplayer main menu - host"},
        {&Nodes::connect_back, "multiplayer direct connect - back"},
        {&Nodes::address_typing, "multiplayer direct connect - address typing"},
        {&Nodes::address_selector, "multiplayer direct connect - address typing selector"},
        {&Nodes::password_real, "multiplayer direct connect - password real typing"},
        {&Nodes::password_fake, "multiplayer direct connect - password fake"},
        {&Nodes::password_selector, "multiplayer direct connect - password typing selector"},
        {&Nodes::go, "multiplayer direct connect - go button"},
        {&Nodes::close, "multiplayer direct connect - close"},
        {&Nodes::host_go, "host a game - go button"},
        {&Nodes::browser_panel, "server browser - panel"},
        {&Nodes::browser_token_button, "server browser - server token button"},
        {&Nodes::browser_connect_button, "server browser - connect button"},
        {&Nodes::host_back, "host a game - back"},
    };
    for (const auto& [member, name] : kNodeNames)
        n.*member = ui.index_of(name);
    for (int i = 0; i < 2; ++i)
        n.unauth_describe[i] = ui.index_of(kDescribeNames[i]);
    listen(ui, n.cancel, sender, Event::CancelClicked{});
    listen(ui, n.back_to_login_chooser, sender, Event::BackToLoginChooserClicked{});
    listen(ui, n.direct_connect, sender, Event::DirectConnectClicked{});
    listen(ui, n.go, sender, Event::DirectConnectGoClicked{});
    listen(ui, n.close, sender, Event::DirectConnectCloseClicked{});
    listen(ui, n.address_selector, sender, Event::AddressSelectorClicked{});
    listen(ui, n.password_selector, sender, Event::PasswordSelectorClicked{});
    listen(ui, n.host, sender, Event::HostClicked{});

    // Who is logged in. A token is read without its signature: it only labels the profile here.
    const auto* jwt = std::get_if<multiplayer::JwtOrUnauth::Jwt>(&login.value);
    online::LoginDisplay shown = online::login_display(login);
    const UserDisplayInfo& display = shown.display;
    // Only a login that reports a token gets an expiry; without one, step never swaps in a renewal
    // wizard.
    if (shown.token) expiry_ = LoginTokenExpiry{std::move(shown.token->user_id), shown.token->expires_at};

    ui.set_text(n.profile_name, display.label());
    ui.set_image(n.profile_icon, std::nullopt);
    // Without an icon URL the icon shows "?"; with one it stays blank until UserIconReady sets the
    // image.
    if (!display.icon_url) {
        ui.set_text(n.profile_icon, "?");
    } else {
        ui.set_text(n.profile_icon, std::nullopt);
        // The menu may be gone when the icon arrives; then the send fails and is ignored.
        online::download_user_icon(*display.icon_url, [icon_sender = sender.clone()](std::string path) {
            (void)icon_sender.send(Event{Event::UserIconReady{std::move(path)}});
        });
    }

    pref_path_ = std::filesystem::path(pref_dir);
    // The browser gets the raw token text and exists only for a JWT login; has_browser and
    // close_topmost depend on that.
    if (jwt != nullptr) browser_.emplace(ui, jwt->token.text, use_dev_infra, pref_path_);

    const bool token_login = jwt != nullptr;
    ui.set_shown(n.browser_panel, token_login);
    ui.set_shown(n.browser_token_button, token_login);
    ui.set_shown(n.browser_connect_button, token_login);
    for (int i = 0; i < 2; ++i) {
        const std::size_t describe = n.unauth_describe[i];
        // A token login hides both describe lines; other logins show them with the skip wizard's
        // text, or none when that node has no text.
        if (token_login) {
            ui.set_shown(describe, false);
            continue;
        }
        ui.set_shown(describe, true);
        const auto& text = ui.text(ui.index_of(kSkipDescribeNames[i]));
        ui.set_text(describe, text ? std::optional<std::string_view>(*text) : std::nullopt);
    }

    // The default name is the platform name plus a suffix: "Player" gives "Player's Server".
    host_.emplace(ui, display.name_on_platform + "'s Server");

    if (auto last = load_last_join_address(pref_path_)) ui.set_text(n.address_typing, *last);
    // Typing starts in the address field.
    focus_address(ui, true);
}

LoggedInMenus::~LoggedInMenus() = default;

// Exactly one field takes typing at a time, and only the other field's selector is shown, so a
// click on it moves the focus there.
void LoggedInMenus::focus_address(UiState& ui, bool on_address) {
    ui.set_shown(nodes_.address_selector, !on_address);
    ui.set_typing(nodes_.address_typing, on_address);
    ui.set_shown(nodes_.password_selector, on_address);
    ui.set_typing(nodes_.password_real, !on_address);
}

void LoggedInMenus::apply(UiState& ui, std::string_view pref_dir, MainMenuEvent event, Outcome& outcome) {
    struct Apply {
        LoggedInMenus& self;
        UiState& ui;
        std::string_view pref_dir;
        Outcome& outcome;

        // Only hides the root; this menu stays the current screen.
        void operator()(Event::CancelClicked) const { ui.set_shown(self.nodes_.root, false); }
        // The new chooser logs out, so any chooser already built for this frame is dropped first.
        void operator()(Event::BackToLoginChooserClicked) const {
            // The earlier chooser of this frame goes first: each one logs out.
            outcome.screen.reset();
            outcome.screen.emplace(login_chooser_new(ui, pref_dir));
        }
        void operator()(Event::DirectConnectClicked) const { ui.set_shown(self.nodes_.connect_back, true); }
        // The password is stashed on its own (empty when none typed) and the address goes into the
        // command exactly as typed; a later Go in the same frame overwrites both.
        void operator()(Event::DirectConnectGoClicked) const {
            const auto& address = ui.text(self.nodes_.address_typing);
            const auto& password = ui.text(self.nodes_.password_real);
            online::set_pending_join_password(password ? *password : std::string());
            if (address && address->size() <= kLastJoinAddressLimit)
                save_last_join_address(pref_dir, *address);
            outcome.command =
                MultiplayerCommand{MultiplayerCommand::JoinAddress{address ? *address : std::string()}};
        }
        void operator()(Event::DirectConnectCloseClicked) const {
            ui.set_shown(self.nodes_.connect_back, false);
        }
        void operator()(Event::AddressSelectorClicked) const { self.focus_address(ui, true); }
        void operator()(Event::PasswordSelectorClicked) const { self.focus_address(ui, false); }
        void operator()(Event::HostClicked) const { ui.set_shown(self.nodes_.host_back, true); }
        // Clears the "?" placeholder before setting the downloaded image.
        void operator()(Event::UserIconReady& ready) const {
            ui.set_text(self.nodes_.profile_icon, std::nullopt);
            ui.set_image(self.nodes_.profile_icon, ready.path);
        }
    };
    std::visit(Apply{*this, ui, pref_dir, outcome}, event.value);
}

void LoggedInMenus::show_starting(UiState& ui, const MultiplayerCommand& command) const {
    const auto pressed = [&ui](std::size_t button, std::string_view label) {
        ui.set_text(button, label);
        ui.set_active(button, true);
    };
    // JoinListing marks both buttons, because that join may start from the list or from the
    // password dialog; any other command is Host.
    if (std::holds_alternative<MultiplayerCommand::JoinAddress>(command.value)) {
        pressed(nodes_.go, kConnectingLabel);
    } else if (std::holds_alternative<MultiplayerCommand::JoinListing>(command.value)) {
        // The listing's join leaves from the list, or from the password asked for it.
        pressed(nodes_.browser_connect_button, kConnectingLabel);
        pressed(ui.index_of("game server password - continue"), kConnectingLabel);
    } else {
        pressed(nodes_.host_go, kStartingLabel);
    }
}

LoggedInMenus::Outcome LoggedInMenus::step(UiState& ui, std::string_view pref_dir, const MenuClock& now) {
    Outcome outcome;
    // Once a command has been handed out, every later step returns an empty outcome: no events, no
    // expiry check, no browser or host ticks.
    if (starting_) return outcome;
    // The fake field mirrors the real one's length only while the panel is shown, e.g. "abc" shows
    // "***"; mask_ is reused to avoid allocating.
    if (ui.is_shown(nodes_.connect_back)) {
        const auto& typed = ui.text(nodes_.password_real);
        if (typed) {
            mask_.assign(typed->size(), '*');
            ui.set_text(nodes_.password_fake, std::string_view(mask_));
        } else {
            ui.set_text(nodes_.password_fake, std::nullopt);
        }
    }

    // Events apply in arrival order, so a later screen request replaces an earlier one.
    drain_messages(events_, [&](Event event) { apply(ui, pref_dir, std::move(event), outcome); });

    // Checked after the events so the renewal wizard overrides any screen they chose; an itch.io
    // login gets the itch wizard, any other the Steam one.
    if (expiry_ && now.wall >= expiry_->expires_at) {
        // The login is renewed through the wizard of its platform, over any screen the events asked for.
        outcome.screen.reset();
        if (std::holds_alternative<online::AuthProvider::Itch>(expiry_->user_id.value)) {
            outcome.screen.emplace(itch_wizard_new(ui, use_dev_infra_));
        } else {
            outcome.screen.emplace(steam_wizard_new(ui));
        }
    }

    if (browser_) {
        // The path is rebuilt only when the directory changes, so a steady frame allocates
        // nothing.
        if (pref_path_.native() != pref_dir) pref_path_ = std::filesystem::path(pref_dir);
        if (auto listing = browser_->tick(ui, pref_path_, now.steady)) {
            // A direct-connect command from this frame's events beats a listing.
            if (!outcome.command)
                outcome.command = MultiplayerCommand{MultiplayerCommand::JoinListing{*listing}};
        }
    }

    // The host screen ticks every frame to drain its events, but its configuration is dropped when
    // a command is already set.
    if (auto config = host_->tick(ui)) {
        if (!outcome.command)
            outcome.command = MultiplayerCommand{MultiplayerCommand::Host{std::move(*config)}};
    }
    if (outcome.command) {
        show_starting(ui, *outcome.command);
        starting_ = true;
    }
    return outcome;
}

void LoggedInMenus::close_topmost(UiState& ui) {
    // Order of closing: the browser's dialogs, then the direct-connect panel, then the host
    // screen, else the menu's root.
    if (browser_ && browser_->close_topmost(ui)) return;
    if (ui.is_shown(nodes_.connect_back)) {
        ui.set_shown(nodes_.connect_back, false);
        return;
    }
    if (host_->close_topmost(ui)) return;
    ui.set_shown(nodes_.root, false);
}

std::unique_ptr<LoggedInMenus> logged_in_menus_new(UiState& ui, bool use_dev_infra, std::string_view pref_dir,
                                                   multiplayer::JwtOrUnauth login) {
    return std::make_unique<LoggedInMenus>(ui, use_dev_infra, pref_dir, std::move(login));
}

} // namespace quarvane::online_menus
