#pragma once

// The game server's state loop: the one place where the server's world changes and the one place
// that decides what every player is told. It runs as one task on the game-server thread's
// io_context and handles the server events one at a time: players' texts in turn, so that one
// player's flood never holds another's edits back, each player's in the order sent; every other
// event in arrival order, once the texts that came before it are handled. It prints through the line
// queue of core/base, so a slow reader of its output never holds it up, and shows what players sent
// only in bounded, escaped form.
//
// What one player may cost the others is bounded per player: its chat lines, its edits and its
// subscription changes each have an allowance (a burst, then a steady rate), and its lines in the
// log are held to a few per interval. A tile query's answers go only to the players subscribed to
// that tile. A player's record, with its allowances, is kept from its first text until it has left
// and nothing it sent can still arrive; what arrives from it after it has left is dropped.

#include "core/base/cancellation.h"
#include "core/base/channel.h"
#include "core/base/uuid.h"
#include "core/front_state/front_state.h"
#include "core/front_state/meta_to_client.h"
#include "core/protos/load_protos.h"
#include "core/saves/write_save.h"
#include "core/server/game_server_config.h"
#include "core/server/server_event.h"

#include <asio/awaitable.hpp>

#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

namespace quarvane::server {

struct ConnectedClient {
    front_state::UserDisplayInfo display;
    OutboundSender outbound;
    // The tile of each kind of query the player is subscribed to, for the routing of the answers.
    std::array<std::optional<TilePos>, sim::kSubTypeCount> subscribed{};
};

using PlayerTable = std::unordered_map<Uuid, ConnectedClient>;

// Hands the text to every player in the table; a closed channel is skipped. Never waits.
void broadcast_frame(const PlayerTable& players, const OutboundText& text);

// Inserts the player (replacing an entry with the same id) and prints "Added client. Client count: N".
void add_client(PlayerTable& players, Uuid id, OutboundSender outbound, front_state::UserDisplayInfo display);

// How the player `id` is shown to the others: its name cut to front_state::kMaxPlayerNameBytes, "Player" for
// an empty one, and " #2", " #3"... after a name and platform that another player of the table shows.
front_state::UserDisplayInfo display_in_table(const PlayerTable& players, const Uuid& id,
                                              front_state::UserDisplayInfo display);

// Where the loop reads the time that refills the players' allowances and ends their line intervals:
// the steady clock in a game, a clock of its own in a test, so that what the test sees does not
// hang on how fast the machine runs it.
using LoopClock = std::function<std::chrono::steady_clock::time_point()>;

inline std::chrono::steady_clock::time_point steady_now() {
    return std::chrono::steady_clock::now();
}

// Runs until `cancel` is cancelled or every event sender is gone. Events still queued then are
// dropped and no final autosave is made. A save writer that is gone while the loop still runs is a
// broken invariant.
asio::awaitable<void> server_state_loop(front_state::FrontState front, ServerEventReceiver events,
                                        Sender<saves::SaveRequest> save_requests, CancellationToken cancel,
                                        std::shared_ptr<const GameServerConfig> config, AllProtosRef protos,
                                        LoopClock clock = steady_now);

} // namespace quarvane::server
