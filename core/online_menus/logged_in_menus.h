#pragma once

// The logged-in multiplayer menu: the profile line, the direct-connect panel, the button that opens the
// host screen, the server browser (token logins only) and the way back to the login chooser.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "core/base/channel.h"
#include "core/multiplayer/game_hello.h"
#include "core/online/tokens.h"
#include "core/online_menus/host_server_ui.h"
#include "core/online_menus/multiplayer_command.h"
#include "core/online_menus/screens.h"
#include "core/online_menus/server_browser_ui.h"
#include "core/ui/ui_state.h"

namespace quarvane::online_menus {

// The clicks of the main menu and its direct-connect panel, and the icon download's result.
struct MainMenuEvent {
    struct CancelClicked {};
    struct BackToLoginChooserClicked {};
    struct DirectConnectClicked {};
    struct DirectConnectGoClicked {};
    struct DirectConnectCloseClicked {};
    struct AddressSelectorClicked {};
    struct PasswordSelectorClicked {};
    struct HostClicked {};
    struct UserIconReady {
        std::string path;
    };
    std::variant<CancelClicked, BackToLoginChooserClicked, DirectConnectClicked, DirectConnectGoClicked,
                 DirectConnectCloseClicked, AddressSelectorClicked, PasswordSelectorClicked, HostClicked,
                 UserIconReady>
        value;
};

// The clocks one frame reads: the wall clock for the login's expiry, the steady one for the dialogs.
struct MenuClock {
    online::UnixTime wall;
    std::chrono::steady_clock::time_point steady;
    static MenuClock now() { return {online::UnixTime::now(), std::chrono::steady_clock::now()}; }
};

class LoggedInMenus {
public:
    // The record of a built menu; see logged_in_menus_new.
    LoggedInMenus(UiState& ui, bool use_dev_infra, std::string_view pref_dir, multiplayer::JwtOrUnauth login);
    ~LoggedInMenus();
    LoggedInMenus(const LoggedInMenus&) = delete;
    LoggedInMenus& operator=(const LoggedInMenus&) = delete;

    std::size_t root() const { return nodes_.root; }
    bool has_browser() const { return browser_.has_value(); }

    // What one frame asks of the menus state: a screen to go to, a command to hand out, or both.
    struct Outcome {
        std::optional<Screen> screen;
        std::optional<MultiplayerCommand> command;
    };
    // One frame: the password mask, the menu's events, the login's expiry, the browser, the host screen.
    // Within a frame a typed address wins over a listing, and both over a host configuration. The button
    // that made a command says the game is connecting (or starting), and from then on the menus stand
    // still: the game is rebuilt around the command, and a second click starts nothing.
    Outcome step(UiState& ui, std::string_view pref_dir, const MenuClock& now);

    // Hides the topmost open panel: the browser's dialogs, the direct-connect panel, the host screen
    // (or its save picker), else the menu itself. One node per call.
    void close_topmost(UiState& ui);

private:
    struct Nodes {
        std::size_t root;
        std::size_t cancel;
        std::size_t back_to_login_chooser;
        std::size_t profile_name;
        std::size_t profile_icon;
        std::size_t direct_connect;
        std::size_t host;
        std::size_t unauth_describe[2];
        std::size_t connect_back;
        std::size_t address_typing;
        std::size_t address_selector;
        std::size_t password_real;
        std::size_t password_fake;
        std::size_t password_selector;
        std::size_t go;
        std::size_t close;
        std::size_t host_go;
        std::size_t browser_panel;
        std::size_t browser_token_button;
        std::size_t browser_connect_button;
        std::size_t host_back;
    };
    struct LoginTokenExpiry {
        online::AuthProvider user_id;
        online::UnixTime expires_at;
    };

    LoggedInMenus(UiState& ui, bool use_dev_infra, std::string_view pref_dir, multiplayer::JwtOrUnauth login,
                  std::pair<Sender<MainMenuEvent>, Receiver<MainMenuEvent>> channel);
    void apply(UiState& ui, std::string_view pref_dir, MainMenuEvent event, Outcome& outcome);
    void focus_address(UiState& ui, bool on_address);
    void show_starting(UiState& ui, const MultiplayerCommand& command) const;

    Nodes nodes_;
    Receiver<MainMenuEvent> events_;
    std::optional<LoginTokenExpiry> expiry_;
    // The services of the itch.io wizard that renews an expired login.
    bool use_dev_infra_;
    std::filesystem::path pref_path_; // kept, so a steady frame allocates nothing
    std::string mask_;                // reused, so a steady frame allocates nothing
    std::optional<ServerBrowserUi> browser_;
    std::optional<HostServerUi> host_;
    bool starting_ = false; // a command has been handed out
};

// Builds the logged-in menu for `login`: caches the login, wires the buttons, fills the profile (and
// starts the icon download), builds the browser for a token login and the hidden host screen.
std::unique_ptr<LoggedInMenus> logged_in_menus_new(UiState& ui, bool use_dev_infra, std::string_view pref_dir,
                                                   multiplayer::JwtOrUnauth login);

} // namespace quarvane::online_menus
