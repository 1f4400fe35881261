#pragma once

#include "core/base/uuid.h"
#include "core/ui/ui_state.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace quarvane::online_menus {

// The server browser of a token login: the listings with their entries, the join password and abuse
// report dialogs, and the publishing-token dialog. Built by the logged-in menu, stepped once a frame
// while that menu is current.
class ServerBrowserUi {
public:
    ServerBrowserUi(UiState& ui, std::string login_token, bool use_dev_infra, std::filesystem::path pref_dir);
    ~ServerBrowserUi();
    ServerBrowserUi(ServerBrowserUi&&) noexcept;
    ServerBrowserUi& operator=(ServerBrowserUi&&) noexcept;

    // One frame; `now` drives the token dialog's timings. Yields the listing the player joins.
    std::optional<Uuid> tick(UiState& ui, const std::filesystem::path& pref_dir,
                             std::chrono::steady_clock::time_point now);

    // Hides the topmost open dialog of the browser ("report abuse - back", then "game server password
    // - back", then "game server token - back"); false when none is shown.
    bool close_topmost(UiState& ui);

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace quarvane::online_menus
