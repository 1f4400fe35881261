#pragma once

#include "core/ui/ui_state.h"

#include <memory>
#include <optional>
#include <string>

namespace quarvane::online_menus {

// The host-a-game screen: a form that checks itself and yields a host configuration. Built hidden by
// the logged-in menu with the login's default server name.
class HostServerUi {
public:
    HostServerUi(UiState& ui, std::string default_server_name);
    ~HostServerUi();
    HostServerUi(HostServerUi&&) noexcept;
    HostServerUi& operator=(HostServerUi&&) noexcept;

    // One frame: checks the shown form and drains the screen's events (also while hidden). Yields the
    // configuration's JSON text when the player hosts.
    std::optional<std::string> tick(UiState& ui);

    // Closes the hosting save picker when it is open, otherwise hides "host a game - back" when shown;
    // false when neither was open.
    bool close_topmost(UiState& ui);

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace quarvane::online_menus
