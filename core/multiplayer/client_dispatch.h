#pragma once

// The two conversions a player's game needs around its connection, for a joining and a hosting
// player alike: its control messages into the text it sends, and the server's frames into its front
// state's channels and its main thread's events.

#include "core/base/channel.h"
#include "core/front_state/front_event.h"
#include "core/protos/load_protos.h"
#include "core/sim/messages.h"
#include "core/sim/outputs.h"

#include <optional>
#include <string>
#include <string_view>

namespace quarvane::multiplayer {

// The text of the `Control` message for one control message of the front state. A load never
// leaves the player's game: it gives nothing, after a line on standard error.
std::optional<std::string> encode_control_event(sim::SimControlMsg msg);

// Decodes one frame of the server and delivers its content where a single-player game would have
// produced it. A frame that is no message is dropped after a line on standard output; a placement of
// a prototype this game lacks is skipped after a line on standard error. Returns false when a
// destination it used is closed (the game is being torn down): the message is dropped and the
// caller's receive loop can end.
bool dispatch_game_msg_to_client(std::string_view text, const AllProtos& protos,
                                 const Sender<sim::SimOutputMsg>& sim_output,
                                 const Sender<sim::InfoUpdate>& info_updates,
                                 const Sender<front_state::FrontEvent>& front_events);

} // namespace quarvane::multiplayer
