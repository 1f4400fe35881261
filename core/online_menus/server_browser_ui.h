#pragma once

#include "core/base/channel.h"
#include "core/base/uuid.h"
#include "core/online/listings_reader.h"
#include "core/ui/ui_state.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace quarvane::online_menus {

// Waits and switches of the server browser; tests and benchmarks shorten or turn them off.
struct ServerBrowserOptions {
    // How long "Copied!" stays on the copy button.
    std::chrono::milliseconds copy_label_reset{3000};
    online::ListingsReaderTimings reader_timings{};
    // Off: no listings reader is started (requests to the matchmaking service are dropped); the
    // listings come only through `reader_events`.
    bool start_listings_reader = true;
};

// The server browser of a token login: the listings with their entries, the join password and abuse
// report dialogs, and the publishing-token dialog. Built by the logged-in menu, stepped once a frame
// while that menu is current.
class ServerBrowserUi {
public:
    ServerBrowserUi(UiState& ui, std::string login_token, bool use_dev_infra, std::filesystem::path pref_dir,
                    ServerBrowserOptions options = {});
    ~ServerBrowserUi();
    ServerBrowserUi(ServerBrowserUi&&) noexcept;
    ServerBrowserUi& operator=(ServerBrowserUi&&) noexcept;

    // One frame; `now` drives the token dialog's timings. Yields the listing the player joins.
    std::optional<Uuid> tick(UiState& ui, const std::filesystem::path& pref_dir,
                             std::chrono::steady_clock::time_point now);

    // Hides the topmost open dialog of the browser ("report abuse - back", then "game server password
    // - back", then "game server token - back"); false when none is shown.
    bool close_topmost(UiState& ui);

    // Another way into the channel the listings reader writes, for benchmarks and tests that feed the
    // browser listings of their own.
    Sender<online::ListingsReaderEvent> reader_events() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace quarvane::online_menus
