/*
 * Keeps the pause menu's player list in step with join and leave messages. players_ holds the
 * players in join order, and clones_ holds UI entries cloned from the prototype. Entry i always
 * shows player i. Entries are only ever added, never removed: the ones past the last player are
 * hidden. Icons come back from the downloader through a channel whose sender each download gets,
 * and apply_icons drains the receiving end. Every change ends in rebuild().
 */
#include "core/game_control/player_list_ui.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "core/base/json/debug.h"
#include "core/base/log_line.h"
#include "core/base/utf8.h"

namespace quarvane::game_control {

namespace {

// Element names looked up in the UI. A cloned entry's parts are found by appending the clone
// suffix directly, e.g. kProfileName + "index 2".
constexpr const char* kPanel = "pause menu - player list - panel";
constexpr const char* kEntryProto = "pause menu - player list - entry proto";
constexpr const char* kProfileName = "pause menu - player list - entry proto - profile name";
constexpr const char* kProfileIcon = "pause menu - player list - entry proto - profile icon";
// How much of a joiner's debug form its line shows: an honest name and icon address whole.
constexpr std::size_t kJoinerLineBound = 512;

// One channel per list: its sender goes to downloads, and its receiver is read only by
// apply_icons.
std::pair<Sender<PlayerIcon>, Receiver<PlayerIcon>> icon_channel() {
    return make_channel<PlayerIcon>();
}

} // namespace

// Delegates so the channel pair is made once and then split between the two members.
PlayerListUi::PlayerListUi(UiState& ui, IconDownloader download)
    : PlayerListUi(icon_channel(), ui, std::move(download)) {}

// The panel and the prototype are looked up once, here, and kept as indices.
PlayerListUi::PlayerListUi(std::pair<Sender<PlayerIcon>, Receiver<PlayerIcon>> channel, UiState& ui,
                           IconDownloader download)
    : icon_tx_(std::move(channel.first)), icon_rx_(std::move(channel.second)), download_(std::move(download)),
      panel_(ui.index_of(kPanel)), entry_proto_(ui.index_of(kEntryProto)) {}

void PlayerListUi::player_joined(UiState& ui, const Uuid& id, const front_state::UserDisplayInfo& info) {
    // A game server relays names and addresses as its players gave them: the line and the list show
    // their start.
    print_out("joiner info: {}", bounded_escaped(fmt::format("{:?}", info), kJoinerLineBound));
    // A download starts only when the joiner gave an icon address and a downloader was handed in.
    if (info.icon_url && download_) download_(*info.icon_url, id, icon_tx_);
    // The label is built from the name, cut by utf8_prefix to at most kMaxPlayerNameBytes, and the
    // platform. The icon address is left out of it.
    front_state::UserDisplayInfo shown{
        std::string(utf8_prefix(info.name_on_platform, front_state::kMaxPlayerNameBytes)), info.platform,
        std::nullopt};
    // A new player has no icon, so its entry shows "?" until apply_icons receives one.
    players_.push_back(Player{id, shown.label(), std::nullopt});
    rebuild(ui);
}

void PlayerListUi::player_left(UiState& ui, const Uuid& id) {
    // Only the first entry with the id is removed; any others with the same id stay listed.
    const auto it =
        std::find_if(players_.begin(), players_.end(), [&](const Player& p) { return p.id == id; });
    if (it != players_.end()) {
        players_.erase(it);
    } else {
        // An unknown id is only reported on standard error, and the list is rebuilt anyway.
        print_line(stderr, "Received 'player left' message for player we don't have in the list: " +
                               id.to_string() + "\n");
    }
    rebuild(ui);
}

void PlayerListUi::apply_icons(UiState& ui) {
    // Drains every icon queued so far, stopping as soon as try_recv yields nothing.
    while (auto icon = icon_rx_.try_recv()) {
        const auto it = std::find_if(players_.begin(), players_.end(),
                                     [&](const Player& p) { return p.id == icon->second; });
        // The player left before its download finished, so the icon is dropped.
        if (it == players_.end()) continue;
        it->icon = std::move(icon->first);
        rebuild(ui);
    }
}

void PlayerListUi::rebuild(UiState& ui) {
    for (std::size_t i = 0; i < players_.size(); ++i) {
        // A clone is made only when the list is longer than ever before. For example, after three
        // joins and one leave, clones_ keeps three entries and the third is hidden.
        if (i >= clones_.size()) {
            const std::string suffix = fmt::format("index {}", i);
            const std::size_t root = ui.instantiate(entry_proto_, suffix);
            clones_.push_back(Clone{root, ui.index_of(std::string(kProfileName) + suffix),
                                    ui.index_of(std::string(kProfileIcon) + suffix)});
        }
        const Clone& clone = clones_[i];
        const Player& player = players_[i];
        ui.set_shown(clone.root, true);
        ui.set_text(clone.name, player.label);
        if (player.icon) {
            ui.set_image(clone.icon, *player.icon);
            // The image and the "?" text are never shown together: setting one clears the other.
            ui.set_text(clone.icon, std::nullopt);
        } else {
            ui.set_image(clone.icon, std::nullopt);
            ui.set_text(clone.icon, "?");
        }
    }
    // Hides the entries left over after players have left, from the player count up to the number
    // of clones.
    for (std::size_t i = players_.size(); i < clones_.size(); ++i)
        ui.set_shown(clones_[i].root, false);
}

} // namespace quarvane::game_control
