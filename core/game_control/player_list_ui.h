#pragma once

// The pause menu's list of the players of a multiplayer game: one entry per player, a name line and an
// icon, in joining order, kept in step with the server's player-joined and player-left messages. Icons
// arrive from background downloads through a channel and are applied once per frame.
//
// The download itself is not done here: the owner hands in an IconDownloader, which fetches the icon
// address somewhere safe to keep and reports the file's path on the sender it is given (or nothing, on
// failure, leaving the entry's "?").

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/base/channel.h"
#include "core/base/uuid.h"
#include "core/front_state/meta_to_client.h"
#include "core/ui/ui_state.h"

namespace quarvane::game_control {

// A downloaded icon: the image file's path and the player it belongs to. A plain pair, so that the
// download (in a lower tier) can send it without knowing this list.
using PlayerIcon = std::pair<std::string, Uuid>;

// Starts fetching `icon_url` for `player` and returns at once; a success sends on `done`.
using IconDownloader = std::function<void(std::string icon_url, Uuid player, Sender<PlayerIcon> done)>;

class PlayerListUi {
public:
    struct Player {
        Uuid id;
        std::string label;
        std::optional<std::string> icon;
    };
    struct Clone {
        std::size_t root;
        std::size_t name;
        std::size_t icon;
    };

    // Finds the panel and the entry prototype, which must exist. Without a downloader no icon is
    // fetched.
    explicit PlayerListUi(UiState& ui, IconDownloader download = {});

    // "joiner info: " and the info's debug form on standard output; the icon's download starts; the
    // player is appended.
    void player_joined(UiState& ui, const Uuid& id, const front_state::UserDisplayInfo& info);
    // Removes the first player with that id, or reports that there is none.
    void player_left(UiState& ui, const Uuid& id);
    // Applies every icon that has arrived; one for a player no longer listed is dropped.
    void apply_icons(UiState& ui);
    // Shows entry i for player i, cloning the prototype for positions never shown before, and hides
    // the entries past the last player.
    void rebuild(UiState& ui);

    std::size_t panel() const { return panel_; }
    const std::vector<Player>& players() const { return players_; }
    const std::vector<Clone>& clones() const { return clones_; }
    // Where downloads report; cloned into each one.
    const Sender<PlayerIcon>& icon_sender() const { return icon_tx_; }

private:
    PlayerListUi(std::pair<Sender<PlayerIcon>, Receiver<PlayerIcon>> channel, UiState& ui,
                 IconDownloader download);

    Sender<PlayerIcon> icon_tx_;
    Receiver<PlayerIcon> icon_rx_;
    IconDownloader download_;
    std::vector<Player> players_;
    std::vector<Clone> clones_;
    std::size_t panel_;
    std::size_t entry_proto_;
};

} // namespace quarvane::game_control
