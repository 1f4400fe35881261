#pragma once

// The screens of the multiplayer menus before and after a login. Exactly one is current; each knows
// its root node, whose shown flag is the screen's visibility. A screen's tick drains its click channel
// and may hand back the screen that replaces it (the last transition asked for in a frame wins).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>

#include "core/base/cancellation.h"
#include "core/base/channel.h"
#include "core/online/itch_listener.h"
#include "core/ui/ui_state.h"

namespace quarvane::online_menus {

enum class ChooserMessage { Cancel = 0, Itch = 1, Steam = 2, Unauthenticated = 3 };
enum class SkipLoginMessage { Continue = 0, Cancel = 1 };
enum class SteamWizardMessage { Cancel = 0 };

struct LoginChooser {
    Receiver<ChooserMessage> messages;
    std::size_t root;
};

// The plain-name login.
struct SkipLoginWizard {
    Receiver<SkipLoginMessage> messages;
    std::size_t root;
    std::size_t name_typing;
};

// The itch.io login: the store's page in the browser hands the token to a local listener, or the player
// pastes it. The listener runs from the wizard's construction until the wizard is destroyed.
struct ItchWizard {
    Receiver<online::ItchWizardMsg> messages; // clicks and the listener's messages
    std::size_t root;
    std::size_t status;
    std::unique_ptr<CancelOnDrop> listener; // cancels the listener when the wizard goes
    std::optional<std::uint16_t> port;      // the listener's, once it has told it
};

// The Steam login: shows the authorizer's status until it holds a token.
struct SteamWizard {
    Receiver<SteamWizardMessage> messages;
    std::size_t root;
    std::size_t status;
};

class LoggedInMenus;

// The logged-in menus, behind a pointer of their own.
struct LoggedIn {
    explicit LoggedIn(std::unique_ptr<LoggedInMenus> menus);
    LoggedIn(LoggedIn&&) noexcept;
    LoggedIn& operator=(LoggedIn&&) noexcept;
    ~LoggedIn();

    std::unique_ptr<LoggedInMenus> menus;
};

using Screen = std::variant<LoginChooser, SkipLoginWizard, ItchWizard, SteamWizard, LoggedIn>;

std::size_t root_of(const Screen& screen);

// Logs out (removes the cached login), finds the chooser's nodes and wires its four buttons. The root's
// shown flag is left as it is.
LoginChooser login_chooser_new(UiState& ui, std::string_view pref_dir);

// Messages that arrive while the chooser's root is not shown are dropped.
std::optional<Screen> login_chooser_tick(LoginChooser& chooser, UiState& ui, bool use_dev_infra);

// Finds the wizard's nodes, wires its four buttons and starts the token listener for the services of
// `use_dev_infra`. `listener` says where the listener binds (tests give an address that cannot be
// bound).
ItchWizard itch_wizard_new(UiState& ui, bool use_dev_infra, const online::ItchListenerOptions& listener = {});

// Drains the clicks and the listener's messages in arrival order, every one against the OAuth address
// built at the start of the tick. A received or pasted token enters the logged-in menus exactly as it
// came; cancel goes back to a new chooser.
std::optional<Screen> itch_wizard_tick(ItchWizard& wizard, UiState& ui, bool use_dev_infra,
                                       std::string_view pref_dir);

// Finds the wizard's nodes and wires its cancel button; the status is first written by the tick.
SteamWizard steam_wizard_new(UiState& ui);

// Shows the authorizer's status; once it holds a token the logged-in menus are entered with it, even
// when a cancel came in the same tick.
std::optional<Screen> steam_wizard_tick(SteamWizard& wizard, UiState& ui, bool use_dev_infra,
                                        std::string_view pref_dir);

// Continue enters the logged-in menus under the name exactly as typed (empty when nothing was typed);
// cancel goes back to a new chooser.
std::optional<Screen> skip_login_wizard_tick(SkipLoginWizard& wizard, UiState& ui, bool use_dev_infra,
                                             std::string_view pref_dir);

} // namespace quarvane::online_menus
