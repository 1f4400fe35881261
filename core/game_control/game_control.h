#pragma once

// The core object of one running game: the channels to the thread that produces the city, the front
// state, the camera, the clocks and the world's draw queue, stepped once per frame on the main thread.

#include "core/base/cancellation.h"
#include "core/base/channel.h"
#include "core/base/draw/draw_queue.h"
#include "core/base/draw/image_registry.h"
#include "core/base/draw/text_store.h"
#include "core/base/tile_pos.h"
#include "core/front_state/front_state.h"
#include "core/front_state/subscription_slots.h"
#include "core/game_control/game_thread.h"
#include "core/game_control/player_list_ui.h"
#include "core/game_control/world_draw.h"
#include "core/menus/time_scale_ui.h"
#include "core/menus/tutorial.h"
#include "core/saves/load_save.h"
#include "core/saves/write_save.h"
#include "core/server/game_server_config.h"
#include "core/sim/sim_thread.h"
#include "core/ui/ui_state.h"
#include "core/world_view/camera_view.h"
#include "core/world_view/sampler_paths.h"
#include "core/world_view/sampler_subway.h"
#include "core/world_view/sprite_sets.h"
#include "core/world_view/terrain.h"
#include "core/world_view/world_frame.h"
#include "core/world_view/world_seed.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace quarvane::game_control {

using front_state::FrontEvent;
using front_state::FrontState;
using front_state::SubscriptionSlots;
using sim::InfoUpdate;
using sim::SimControlMsg;
using sim::SimOutputMsg;

// Starts the simulation on its channel ends; the single player's way is launch_sim_engine. Tests pass
// their own to watch or end the thread.
using SimLauncher = std::function<std::pair<AllProtosRef, JoinHandle<void>>(
    const std::filesystem::path& prototype_dir, std::vector<std::uint8_t> seed,
    Receiver<SimControlMsg> control, Sender<SimOutputMsg> output, Sender<InfoUpdate> info, bool main_menu,
    sim::Duration send_interval)>;

SimLauncher default_sim_launcher();

// Fetches player icons through a store of the game's own (http and https only, capped and few at a
// time, each address once, within a total); the files are removed when the last copy of the
// downloader goes, with the game's player list.
IconDownloader default_icon_downloader();

// How a game runs. Each mode has its own start of what feeds the front state; the rest of start is
// shared (docs/game-control.md names the place).
namespace start_mode {
struct SinglePlayer {};
struct JoinByAddress {
    std::string address;
};
struct JoinByListing {
    std::string listing_id;
};
struct Host {
    std::string config_json;
};
} // namespace start_mode
using StartMode = std::variant<start_mode::SinglePlayer, start_mode::JoinByAddress, start_mode::JoinByListing,
                               start_mode::Host>;

// The mode control_new's texts select: a join address first, then a listing id, then a host
// configuration; none of them is single player.
StartMode start_mode_of(std::optional<std::string> join_address, std::optional<std::string> join_listing_id,
                        std::optional<std::string> host_config);

struct StartOptions {
    std::string base_path;
    std::string pref_dir;
    // Queues a sound by name for the audio thread.
    std::function<void(const char* name)> play_sound;
    bool main_menu = false;
    StartMode mode;
    bool use_dev_infra = false;
    SimLauncher launch_sim = default_sim_launcher();
    // The player list's icon downloads.
    IconDownloader download_icon = default_icon_downloader();
};

// The loading screen: the one panel node that covers the world while a world is on its way.
struct LoadingScreen {
    // The node "loading screen - panel"; a missing one stops the program.
    static std::size_t find(const UiState& ui);
};

// The view-side state of the world drawing: cursor, hovered tile and viewport.
struct ViewState {
    // The mouse position in window pixels while the mouse is over the world.
    std::optional<std::pair<std::int32_t, std::int32_t>> cursor;
    std::optional<TilePos> hovered;
};

class GameControl {
public:
    // Creates the game: single player, hosting, or joining a game server by address or through a
    // listing. On failure every thread already started has been joined before the error text is
    // returned.
    static std::expected<std::unique_ptr<GameControl>, std::string> start(StartOptions options, UiState& ui);

    GameControl(const GameControl&) = delete;
    GameControl& operator=(const GameControl&) = delete;
    // Runs disconnect() when it has not run.
    ~GameControl();

    // One frame: time-scale clicks, the front state's drain, the player list's icons, the front events,
    // the tutorial and the end of the game thread.
    void step(UiState& ui);

    std::expected<void, saves::SaveLoadError> load_starter_level(UiState& ui);
    std::expected<void, saves::SaveLoadError> load_savefile(UiState& ui, std::string_view path);
    void apply_loaded_save(UiState& ui, saves::CurrentSave save, bool take_seed);
    // Requests the save; the save writer writes it, then records `record` as the most recent save.
    // Returns at once.
    void save_game(std::string path, std::optional<saves::RecentSaveRecord> record = std::nullopt);
    // The text of the last save the writer could not write since the last call, if any.
    std::optional<std::string> take_save_failure();
    // The name of the last save the player named that the writer wrote since the last call, if any.
    std::optional<std::string> take_saved_name();
    // Stops the game's threads and waits until every save requested earlier is written.
    void disconnect();

    // ---- Forwarding operations.
    void set_time_scale(UiState& ui, std::uint8_t scale);
    void toggle_pause(UiState& ui);
    void start_tutorial(UiState& ui);
    void mark_loaded();

    // ---- The player's edits, in one place whatever the mode feeding the front state.
    void place_building(std::uint64_t proto_index, std::int32_t x, std::int32_t y, std::uint8_t rotation);
    void deduct_cash(std::int64_t amount);
    void demolish_building_at(std::int32_t x, std::int32_t y);
    void set_zone(std::int32_t x, std::int32_t y, std::optional<ZoneType> zone);
    void place_conduit(UtilId util, std::int32_t x, std::int32_t y);
    void remove_conduits_at(std::int32_t x, std::int32_t y);
    void place_subway(std::int32_t x, std::int32_t y);
    void remove_subway_at(std::int32_t x, std::int32_t y);
    void set_overlay(world_view::OverlayKind overlay) { draw_state_.frame.overlay = overlay; }

    // ---- What the player's copy of the city shows.
    std::uint8_t time_scale() const;
    bool conduit_at(UtilId util, std::int32_t x, std::int32_t y) const;
    bool subway_at(std::int32_t x, std::int32_t y) const;
    // The name of the building on the tile, else of the terrain's decoration there (empty if none).
    std::string tile_text(std::int32_t x, std::int32_t y);
    std::int64_t treasury_balance() const;
    std::int64_t expenses() const;
    world_view::OverlayKind overlay() const { return draw_state_.frame.overlay; }
    // Sets the end text unless the step has already set one.
    void set_end_text(std::string text);

    // ---- State for the flat interface and the world drawing.
    FrontState& front() { return *front_; }
    const FrontState& front() const { return *front_; }
    SubscriptionSlots& slots() { return *slots_; }
    const SubscriptionSlots& slots() const { return *slots_; }
    world_view::CameraView& camera() { return camera_; }
    const world_view::CameraView& camera() const { return camera_; }
    draw::DrawQueue& world_queue() { return world_queue_; }
    draw::TextStore& texts() { return texts_; }
    const world_view::EntireProtos& sets() const { return *sets_; }
    const world_view::Terrain& terrain() const { return *terrain_; }
    // The seed of the world as the front state has it now (a load may have replaced it).
    world_view::WorldSeed& world_seed();
    WorldDrawState& draw_state() { return draw_state_; }
    const WorldDrawState& draw_state() const { return draw_state_; }
    // The pieces a world frame draws with.
    world_view::FrameWorld frame_world();
    // The query answers and pointers of this frame; the reachability and path answers are indexed
    // once after they arrive.
    FrameMarks frame_marks();
    ViewState& view() { return view_; }
    const ViewState& view() const { return view_; }
    const AllProtosRef& protos() const { return protos_; }
    // The prototype of an index from the table; one outside it is a broken invariant.
    const BldgProtoRef& proto_at(std::uint64_t index) const;
    TutorialStep tutorial_step() const { return tutorial_step_; }
    bool is_multiplayer() const { return client_; }
    // Whether a game server elsewhere feeds this game (a join, not hosting).
    bool is_joined() const { return joined_; }
    const PlayerListUi& player_list() const { return *player_list_; }
    const std::optional<std::string>& end_text() const { return end_text_; }
    const std::optional<std::string>& current_save_path() const { return current_save_path_; }
    bool loading_shown() const { return loading_shown_; }
    std::int64_t revenues() const;
    // A hosted game's server configuration as the server runs it (the bound port in place of 0);
    // null otherwise.
    const std::shared_ptr<const server::GameServerConfig>& hosted_config() const { return hosted_config_; }
    // The token that stops a networked game's threads at teardown. Cancelling a copy earlier ends the
    // game at a later step; tests do so to stop a server under a running game.
    const CancellationToken& cancel_token() const { return cancel_; }

private:
    struct Parts;
    explicit GameControl(Parts parts);

    // The shared steps of start around the mode's own.
    void start_save_writer();
    std::expected<void, std::string> build_world_and_front(const std::string& base_path,
                                                           std::optional<Sender<SimControlMsg>>& control,
                                                           Receiver<SimOutputMsg> output,
                                                           Receiver<InfoUpdate> info,
                                                           const Sender<FrontEvent>& events);
    void build_step_state(UiState& ui);

    void handle_event(UiState& ui, FrontEvent event);
    void handle_meta(UiState& ui, front_state::MetaToClient msg);
    void show_loading(UiState& ui, bool shown);
    void detect_end();

    std::string base_path_;
    std::function<void(const char* name)> play_sound_;
    std::optional<Sender<saves::SaveRequest>> save_sender_;
    std::optional<Receiver<saves::SaveFailure>> save_failures_;
    std::optional<Receiver<saves::SaveWritten>> saves_written_;
    JoinHandle<void> save_writer_;
    GameThread game_thread_;
    // A hosted game's server simulation: not the thread whose end ends the game, but joined after it.
    GameThread server_sim_;
    // A hosted game's endpoint and relay, joined at teardown before the server simulation.
    GameThread server_runtime_;
    std::shared_ptr<const server::GameServerConfig> hosted_config_;
    CancellationToken cancel_;
    AllProtosRef protos_;
    std::optional<Receiver<FrontEvent>> events_;
    std::optional<FrontState> front_;
    std::optional<SubscriptionSlots> slots_;
    std::optional<TimeScaleUi> time_scale_ui_;
    std::optional<TutorialUi> tutorial_ui_;
    std::optional<PlayerListUi> player_list_;
    std::size_t loading_node_;
    bool loading_shown_ = false;
    bool client_ = false;
    bool joined_ = false;
    bool disconnected_ = false;
    TutorialStep tutorial_step_ = kNoTutorial;
    std::optional<std::string> end_text_;
    std::optional<std::string> current_save_path_;

    // The world drawing's long-lived pieces.
    draw::DrawQueue world_queue_;
    draw::ImageRegistry registry_;
    draw::TextStore texts_;
    std::unique_ptr<world_view::EntireProtos> sets_;
    std::unique_ptr<world_view::Terrain> terrain_;
    std::optional<world_view::WorldSeed> seed_;
    world_view::CameraView camera_;
    WorldDrawState draw_state_;
    ViewState view_;
    // The indexes of the four drawn answers, rebuilt when a new answer has arrived.
    struct AnswerIndexes {
        bool stale = true;
        front_state::TileSet passenger;
        front_state::TileSet freight;
        world_view::PathsIndex paths_thru;
        world_view::PathsIndex paths_end;
    } indexes_;
};

} // namespace quarvane::game_control
