#pragma once

// The screens of the multiplayer menus before and after a login. Exactly one is current; each knows
// its root node, whose shown flag is the screen's visibility. A screen's tick drains its click channel
// and may hand back the screen that replaces it (the last transition asked for in a frame wins).

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>

#include "core/base/channel.h"
#include "core/ui/ui_state.h"

namespace quarvane::online_menus {

// Printed when the player picks a login with an account, which this build cannot make.
inline constexpr std::string_view kAccountLoginUnavailable = "Account login is not available in this build.";

enum class ChooserMessage { Cancel = 0, Itch = 1, Steam = 2, Unauthenticated = 3 };
enum class SkipLoginMessage { Continue = 0, Cancel = 1 };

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

class LoggedInMenus;

// The logged-in menus, behind a pointer of their own.
struct LoggedIn {
    explicit LoggedIn(std::unique_ptr<LoggedInMenus> menus);
    LoggedIn(LoggedIn&&) noexcept;
    LoggedIn& operator=(LoggedIn&&) noexcept;
    ~LoggedIn();

    std::unique_ptr<LoggedInMenus> menus;
};

// The account-login wizards join this list beside the plain-name one.
using Screen = std::variant<LoginChooser, SkipLoginWizard, LoggedIn>;

std::size_t root_of(const Screen& screen);

// Logs out (removes the cached login), finds the chooser's nodes and wires its four buttons. The root's
// shown flag is left as it is.
LoginChooser login_chooser_new(UiState& ui, std::string_view pref_dir);

// Messages that arrive while the chooser's root is not shown are dropped.
std::optional<Screen> login_chooser_tick(LoginChooser& chooser, UiState& ui, bool use_dev_infra);

// Continue enters the logged-in menus under the name exactly as typed (empty when nothing was typed);
// cancel goes back to a new chooser.
std::optional<Screen> skip_login_wizard_tick(SkipLoginWizard& wizard, UiState& ui, bool use_dev_infra,
                                             std::string_view pref_dir);

} // namespace quarvane::online_menus
