#include "core/game_control/game_control.h"

#include "core/base/broken_invariant.h"
#include "core/base/log_line.h"
#include "core/client/client.h"
#include "core/game_control/join_address.h"
#include "core/menus/install_files.h"
#include "core/online/account_requests.h"
#include "core/online/login_files.h"
#include "core/online/pending_join_password.h"
#include "core/online/tokens.h"
#include "core/online/user_icon_download.h"
#include "core/server/autosaves.h"
#include "core/server/embedded_server.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <type_traits>
#include <variant>

namespace quarvane::game_control {

namespace {

// How often the simulation repeats its answers to subscriptions in single player.
constexpr sim::Duration kSinglePlayerSendInterval = std::chrono::nanoseconds(300000000);

// A hosted game's listing stays valid for 30 days.
constexpr std::uint64_t kPublishingTokenLifespan = 2592000;

std::optional<SemVer> local_game_version(std::string_view base_path) {
    auto version = load_local_version(base_path);
    if (!version) return std::nullopt;
    return std::move(*version);
}

// The local time a world starts, as it tells apart the autosaves of worlds of one name.
std::string world_start_stamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32] = {};
    if (std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local) == 0) return std::to_string(now);
    return text;
}

} // namespace

SimLauncher default_sim_launcher() {
    return [](const std::filesystem::path& prototype_dir, std::vector<std::uint8_t> seed,
              Receiver<SimControlMsg> control, Sender<SimOutputMsg> output, Sender<InfoUpdate> info,
              bool main_menu, sim::Duration send_interval) {
        return sim::launch_sim_engine(prototype_dir, std::move(seed), std::move(control), std::move(output),
                                      std::move(info), main_menu, send_interval);
    };
}

IconDownloader default_icon_downloader() {
    // The game's own store: it goes, with its files, when the player list that holds this goes.
    auto store = std::make_shared<online::UserIconStore>();
    return [store](std::string icon_url, Uuid player, Sender<PlayerIcon> done) {
        store->fetch(icon_url, [player, done = std::move(done)](std::string path) {
            // The game may have ended meanwhile; its list is gone and the icon with it.
            (void)done.send(PlayerIcon{std::move(path), player});
        });
    };
}

std::size_t LoadingScreen::find(const UiState& ui) {
    return ui.index_of("loading screen - panel");
}

// What start() builds before the object exists; moved into it whole.
struct GameControl::Parts {
    std::string base_path;
    std::function<void(const char* name)> play_sound;
    std::size_t loading_node = 0;
};

GameControl::GameControl(Parts parts)
    : base_path_(std::move(parts.base_path)), play_sound_(std::move(parts.play_sound)),
      loading_node_(parts.loading_node), draw_state_(std::chrono::steady_clock::now()) {}

GameControl::~GameControl() {
    disconnect();
}

StartMode start_mode_of(std::optional<std::string> join_address, std::optional<std::string> join_listing_id,
                        std::optional<std::string> host_config) {
    if (join_address) return start_mode::JoinByAddress{std::move(*join_address)};
    if (join_listing_id) return start_mode::JoinByListing{std::move(*join_listing_id)};
    if (host_config) return start_mode::Host{std::move(*host_config)};
    return start_mode::SinglePlayer{};
}

namespace {

// The producer's ends of the game channels, handed to the mode that feeds the front state.
struct ProducerEnds {
    Receiver<SimControlMsg> control;
    Sender<SimOutputMsg> output;
    Sender<InfoUpdate> info;
};

// What a mode's start yields: the thread whose end ends the game, the prototypes it runs on, and
// whether a game server feeds the front state; for a networked game the token that stops it.
struct ModeStart {
    AllProtosRef protos;
    GameThread thread;
    bool client = false;
    CancellationToken cancel;
    // A hosted game's server simulation, joined after the game thread at teardown.
    GameThread server_sim;
    // A hosted game's endpoint and relay, joined before the simulation: its end frees the port.
    GameThread server_runtime;
    std::shared_ptr<const server::GameServerConfig> hosted_config;
    // A joined game: the server, not this machine, sets the time scale.
    bool joined = false;
};

// What a host start hands the embedded server besides the producer's ends.
struct HostEnds {
    ProducerEnds producer;
    Sender<FrontEvent> events;
    Sender<saves::SaveRequest> save_requests;
};

// Single player: the simulation thread on this machine.
ModeStart start_single_player(const StartOptions& options, const std::filesystem::path& prototype_dir,
                              std::vector<std::uint8_t> seed, ProducerEnds ends) {
    auto [protos, sim_handle] =
        options.launch_sim(prototype_dir, std::move(seed), std::move(ends.control), std::move(ends.output),
                           std::move(ends.info), options.main_menu, kSinglePlayerSendInterval);
    ModeStart mode;
    mode.protos = std::move(protos);
    mode.thread = GameThread(std::move(sim_handle));
    return mode;
}

// How the hosting player shows in the player list, and the publishing token when the login is an
// account's and the game is to be listed.
struct HostIdentity {
    front_state::UserDisplayInfo display;
    std::optional<std::string> publishing_token;
};

std::expected<HostIdentity, std::string> host_identity(const multiplayer::JwtOrUnauth& login,
                                                       bool wants_publishing, bool use_dev_infra) {
    HostIdentity identity;
    identity.display = online::login_display(login).display;
    const auto* jwt = std::get_if<multiplayer::JwtOrUnauth::Jwt>(&login.value);
    if (jwt == nullptr) return identity;
    const std::string& token = jwt->token.text;
    if (wants_publishing) {
        auto minted =
            online::mint_game_server_publishing_token(use_dev_infra, token, kPublishingTokenLifespan);
        if (!minted)
            return std::unexpected("Failed to get server token: " + online::describe(minted.error()));
        identity.publishing_token = std::move(*minted);
    }
    return identity;
}

// Hosting: the host screen's configuration, completed for this installation and player, runs an
// embedded server of which this game is the first player.
std::expected<ModeStart, std::string> start_host(const StartOptions& options, std::string_view config_json,
                                                 const std::filesystem::path& prototype_dir, HostEnds ends) {
    auto config = server::read_game_server_config_json(config_json);
    if (!config) return std::unexpected("Failed to parse game server config: " + config.error().text());
    config->content_path = prototype_dir.string();
    // Every hosted game is a new world: it starts its own numbered autosaves rather than continue, and
    // rotate away, those of an earlier world of the same name.
    config->autosave_name = server::autosave_name_for_new_world(
        (std::filesystem::path(options.pref_dir) / config->autosave_name).string(), world_start_stamp());
    config->use_dev_infra = options.use_dev_infra;

    auto login = online::load_cached_auth(options.pref_dir);
    if (!login)
        return std::unexpected("Failed to load auth info to connect to this server: " +
                               login.error().debug());
    auto identity = host_identity(*login, config->publishing.has_value(), options.use_dev_infra);
    if (!identity) return std::unexpected(std::move(identity.error()));
    if (identity->publishing_token) {
        config->publishing->server_owner_jwt = server::SecretText{std::move(*identity->publishing_token)};
    } else {
        // A host without an account never lists its game.
        config->publishing.reset();
    }
    print_out("Embedded server config: {}", server::debug_game_server_config(*config));

    auto started = server::start_embedded_server(
        std::move(ends.producer.control), std::move(ends.producer.output), std::move(ends.producer.info),
        std::move(ends.events), std::move(ends.save_requests),
        std::make_shared<const server::GameServerConfig>(std::move(*config)), std::move(identity->display));
    if (!started) return std::unexpected(std::move(started.error()));
    return ModeStart{std::move(started->protos),
                     GameThread(std::move(started->server_thread)),
                     true,
                     std::move(started->cancel),
                     GameThread(std::move(started->sim_thread)),
                     GameThread(std::move(started->runtime_thread)),
                     std::move(started->config),
                     false};
}

// Joining: the multiplayer client stands where the simulation stands in single player, on the cached
// login and the password the player typed for this server.
std::expected<ModeStart, std::string> start_join(const StartOptions& options, client::JoinTarget target,
                                                 const std::filesystem::path& prototype_dir,
                                                 ProducerEnds ends, const Sender<FrontEvent>& events) {
    auto login = online::load_cached_auth(options.pref_dir);
    if (!login)
        return std::unexpected("Failed to load auth info to connect to this server: " +
                               login.error().debug());
    std::optional<std::string> password = online::pending_join_password();
    auto started = client::start_multiplayer_client(
        std::move(target), std::move(ends.control), std::move(ends.output), std::move(ends.info),
        events.clone(), prototype_dir, options.use_dev_infra, std::move(*login), std::move(password));
    if (!started) return std::unexpected(std::move(started.error()));
    ModeStart mode;
    mode.protos = std::move(started->protos);
    mode.thread = GameThread(std::move(started->thread));
    mode.client = true;
    mode.joined = true;
    mode.cancel = std::move(started->cancel);
    return mode;
}

// What the loading screen says while a networked game starts; nothing in single player, which shows
// neither the loading screen nor the player list.
std::optional<std::string_view> loading_text(const StartMode& mode) {
    struct Text {
        std::optional<std::string_view> operator()(const start_mode::SinglePlayer&) const {
            return std::nullopt;
        }
        std::optional<std::string_view> operator()(const start_mode::JoinByAddress&) const {
            return "Connecting directly...";
        }
        std::optional<std::string_view> operator()(const start_mode::JoinByListing&) const {
            return "Connecting thru infrastructure...";
        }
        std::optional<std::string_view> operator()(const start_mode::Host&) const {
            return "Starting server and connecting...";
        }
    };
    return std::visit(Text{}, mode);
}

} // namespace

std::expected<std::unique_ptr<GameControl>, std::string> GameControl::start(StartOptions options,
                                                                            UiState& ui) {
    // The loading screen; in single player it keeps its text and stays hidden.
    const std::size_t loading_node = LoadingScreen::find(ui);
    const std::optional<std::string_view> loading = loading_text(options.mode);
    const bool multiplayer = loading.has_value();

    // From here on, a failure destroys `game`, whose teardown closes the channels made so far and
    // joins every thread already started.
    std::unique_ptr<GameControl> game(
        new GameControl(Parts{options.base_path, std::move(options.play_sound), loading_node}));
    if (multiplayer) {
        ui.set_text(loading_node, *loading);
        game->show_loading(ui, true);
    }
    // The pause menu's player list exists in every game; only a multiplayer game shows it.
    game->player_list_.emplace(ui, std::move(options.download_icon));
    if (multiplayer) ui.set_shown(game->player_list_->panel(), true);

    // The four game channels, the prototype directory and the world seed.
    auto [control_tx, control_rx] = make_channel<SimControlMsg>();
    auto [output_tx, output_rx] = make_channel<SimOutputMsg>();
    auto [info_tx, info_rx] = make_channel<InfoUpdate>();
    auto [event_tx, event_rx] = make_channel<FrontEvent>();
    game->events_ = std::move(event_rx);
    const std::filesystem::path prototype_dir = std::filesystem::path(options.base_path) / "buildings";
    std::vector<std::uint8_t> seed = front_state::new_world_seed();

    game->start_save_writer();

    // The mode's own start. Until the front state holds the control sender, a failure must drop it
    // before the thread is joined; the guard's order does that.
    struct PendingControl {
        std::optional<Sender<SimControlMsg>> sender;
    } pending{std::move(control_tx)};
    ProducerEnds producer{std::move(control_rx), std::move(output_tx), std::move(info_tx)};
    std::expected<ModeStart, std::string> mode = std::visit(
        [&]<class M>(const M& chosen) -> std::expected<ModeStart, std::string> {
            if constexpr (std::is_same_v<M, start_mode::Host>) {
                return start_host(
                    options, chosen.config_json, prototype_dir,
                    HostEnds{std::move(producer), event_tx.clone(), game->save_sender_->clone()});
            } else if constexpr (std::is_same_v<M, start_mode::JoinByAddress>) {
                return start_join(options, client::JoinTarget{client::JoinTarget::Url{chosen.address}},
                                  prototype_dir, std::move(producer), event_tx);
            } else if constexpr (std::is_same_v<M, start_mode::JoinByListing>) {
                return start_join(options,
                                  client::JoinTarget{client::JoinTarget::ListingUuid{chosen.listing_id}},
                                  prototype_dir, std::move(producer), event_tx);
            } else {
                static_assert(std::is_same_v<M, start_mode::SinglePlayer>);
                return start_single_player(options, prototype_dir, std::move(seed), std::move(producer));
            }
        },
        options.mode);
    if (!mode) return std::unexpected(std::move(mode.error()));
    game->game_thread_ = std::move(mode->thread);
    game->server_sim_ = std::move(mode->server_sim);
    game->server_runtime_ = std::move(mode->server_runtime);
    game->cancel_ = std::move(mode->cancel);
    game->hosted_config_ = std::move(mode->hosted_config);
    if (game->hosted_config_) show_join_address(ui, game->hosted_config_->port_number);
    game->protos_ = std::move(mode->protos);
    game->client_ = mode->client;
    game->joined_ = mode->joined;

    if (auto built = game->build_world_and_front(options.base_path, pending.sender, std::move(output_rx),
                                                 std::move(info_rx), event_tx);
        !built)
        return std::unexpected(std::move(built.error()));
    game->build_step_state(ui);

    if (game->client_) {
        // A game server feeds the game, joined or hosted, and may end before the game notices: an edit
        // then has nowhere to go and is dropped with a line, where a closed channel of a local
        // simulation is a fault. The step then ends the game with its end text.
        game->front_->set_joined_game(true);
        game->slots_->set_joined_game(true);
    }
    // A game this machine runs starts at scale 1; a joined game takes the server's.
    if (!game->joined_) game->set_time_scale(ui, 1);
    return game;
}

void GameControl::start_save_writer() {
    auto [save_tx, save_rx] = make_channel<saves::SaveRequest>();
    auto [failure_tx, failure_rx] = make_channel<saves::SaveFailure>();
    auto [written_tx, written_rx] = make_channel<saves::SaveWritten>();
    save_sender_ = std::move(save_tx);
    save_failures_ = std::move(failure_rx);
    saves_written_ = std::move(written_rx);
    save_writer_ = spawn_thread(
        [rx = std::move(save_rx), tx = std::move(failure_tx), written = std::move(written_tx)]() mutable {
            saves::save_writer_thread(std::move(rx), std::move(tx), std::move(written));
        });
}

// The placeholder prototype, the world drawing's sprites and terrain, then the front state, which
// takes the control sender (and keeps the treasury unless a game server feeds it).
std::expected<void, std::string> GameControl::build_world_and_front(
    const std::string& base_path, std::optional<Sender<SimControlMsg>>& control,
    Receiver<SimOutputMsg> output, Receiver<InfoUpdate> info, const Sender<FrontEvent>& events) {
    BldgProtoRef nothing = protos_->find("nothing.bldg.json");
    if (!nothing) {
        control.reset();
        broken_invariant("no entry found for key");
    }
    sets_ = std::make_unique<world_view::EntireProtos>(
        world_view::EntireProtos::create(protos_, world_queue_, registry_));
    auto terrain = world_view::Terrain::create(base_path, sets_->sets());
    if (!terrain) {
        std::string message = terrain.error().message;
        control.reset();
        return std::unexpected(std::move(message));
    }
    terrain_ = std::make_unique<world_view::Terrain>(std::move(*terrain));
    front_.emplace(std::move(*control), std::move(output), std::move(info), protos_, std::move(nothing),
                   events.clone(), !client_);
    control.reset();
    return {};
}

// The speed buttons, the underground view's render target, the tutorial panel and the subscription
// slots.
void GameControl::build_step_state(UiState& ui) {
    time_scale_ui_.emplace(ui);
    time_scale_ui_->set_active(ui, front_->clock().time_scale());
    draw_state_.frame.surface_target = 0;
    world_queue_.push(draw::CreateTarget{0});
    tutorial_ui_.emplace(ui);
    slots_.emplace(front_->control().clone());
}

void GameControl::show_loading(UiState& ui, bool shown) {
    ui.set_shown(loading_node_, shown);
    loading_shown_ = shown;
}

void GameControl::step(UiState& ui) {
    if (disconnected_) return;
    // 1. Speed buttons: the last click of the frame wins.
    if (auto [clicked, scale] = time_scale_ui_->poll(); clicked) {
        time_scale_ui_->set_active(ui, scale);
        front_->set_time_scale(scale, true);
        play_sound_("ui/ui_click.ogg");
    }
    // 2. The simulation's outputs.
    front_->drain_sim_messages();
    // 3. Icons downloaded since the last frame.
    player_list_->apply_icons(ui);
    // 4. Front events, in arrival order.
    while (true) {
        auto event = events_->try_recv();
        if (!event) break;
        handle_event(ui, std::move(*event));
    }
    // 5. Tutorial.
    if (tutorial_step_ != kNoTutorial)
        tutorial_step_ = quarvane::tutorial_step(tutorial_step_, *tutorial_ui_, *front_, ui);
    // 6. End of the game thread.
    detect_end();
}

void GameControl::handle_event(UiState& ui, FrontEvent event) {
    std::visit(
        [&](auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, FrontEvent::LoadDone>) {
                show_loading(ui, false);
            } else if constexpr (std::is_same_v<E, FrontEvent::InitialFront>) {
                show_loading(ui, false);
                if (e.data) front_->load_save(std::move(*e.data), true, false);
                front_->mark_loaded();
            } else if constexpr (std::is_same_v<E, FrontEvent::Meta>) {
                handle_meta(ui, std::move(e.msg));
            } else if constexpr (std::is_same_v<E, FrontEvent::Replication>) {
                front_->apply_replication(std::move(e.replication));
            } else if constexpr (std::is_same_v<E, FrontEvent::TimeScaleChanged>) {
                time_scale_ui_->set_active(ui, front_->clock().time_scale());
            } else if constexpr (std::is_same_v<E, FrontEvent::LocalPort>) {
                print_out("Local port: {}", e.port);
            } else {
                FrontEvent query(std::move(e));
                slots_->accept(query);
                indexes_.stale = true;
            }
        },
        event.value);
}

void GameControl::handle_meta(UiState& ui, front_state::MetaToClient msg) {
    using front_state::MetaToClient;
    if (auto* joined = std::get_if<MetaToClient::PlayerJoined>(&msg.value)) {
        player_list_->player_joined(ui, joined->id, joined->info);
    } else if (auto* left = std::get_if<MetaToClient::PlayerLeft>(&msg.value)) {
        player_list_->player_left(ui, left->id);
    } else {
        print_out("chat message received, ignoring due to no implementation");
    }
}

void GameControl::detect_end() {
    if (!game_thread_.held() || !game_thread_.is_finished()) return;
    end_text_ = game_thread_.join().end_text();
}

void GameControl::set_end_text(std::string text) {
    end_text_ = std::move(text);
}

std::expected<void, saves::SaveLoadError> GameControl::load_starter_level(UiState& ui) {
    auto save = saves::load_starter_level(base_path_);
    if (!save) return std::unexpected(std::move(save.error()));
    apply_loaded_save(ui, std::move(*save), false);
    return {};
}

std::expected<void, saves::SaveLoadError> GameControl::load_savefile(UiState& ui, std::string_view path) {
    current_save_path_ = std::string(path);
    auto save = saves::load_savefile_by_path(path);
    if (!save) return std::unexpected(std::move(save.error()));
    apply_loaded_save(ui, std::move(*save), true);
    return {};
}

void GameControl::apply_loaded_save(UiState& ui, saves::CurrentSave save, bool take_seed) {
    SimControlMsg::Load load = front_state::sim_save_data_clone(save.front_data);
    load.data.state = std::move(save.sim_state);
    camera_.reset(save.camera.center_x_real, save.camera.center_y_real, save.camera.rotation & 3);
    // Clamped to the world's levels: a file's value may be anything.
    if (save.camera.zoom_level) camera_.set_zoom_level(*save.camera.zoom_level);
    front_->load_save(std::move(save.front_data), take_seed, true);
    show_loading(ui, true);
    front_->send_control(std::move(load));
}

void GameControl::save_game(std::string path, std::optional<saves::RecentSaveRecord> record) {
    current_save_path_ = path;
    const auto [cx, cy] = camera_.center();
    // A single-player game's simulation answers between two of its steps, within milliseconds; a
    // networked game's control channel leads to a game server, which keeps its own saves.
    auto [front_data, sim_state] =
        front_->snapshot_for_save(client_ ? std::nullopt : std::optional(std::chrono::milliseconds(10000)));
    const std::int8_t zoom = camera_.zoom_level();
    saves::CurrentSave save{
        std::move(front_data),
        front_state::CameraInfo{camera_.rotation(), cx, cy, zoom != 0 ? std::optional(zoom) : std::nullopt},
        local_game_version(base_path_), std::move(sim_state)};
    save_sender_->must_send(saves::SaveRequest{std::move(path), std::move(save), std::move(record)});
}

namespace {

// Drains what the save writer reported and keeps the latest report's text.
template <class T>
std::optional<std::string> latest_report(std::optional<Receiver<T>>& reports, std::string T::*text) {
    std::optional<std::string> last;
    if (!reports) return last;
    while (auto report = reports->try_recv())
        last = std::move((*report).*text);
    return last;
}

} // namespace

std::optional<std::string> GameControl::take_save_failure() {
    return latest_report(save_failures_, &saves::SaveFailure::text);
}

std::optional<std::string> GameControl::take_saved_name() {
    return latest_report(saves_written_, &saves::SaveWritten::name);
}

namespace {

void join_at_teardown(GameThread& thread) {
    if (!thread.held()) return;
    const GameThreadEnd end = thread.join();
    if (end.kind != GameThreadEnd::Kind::NoError) {
        print_err("We're disconnecting anyway, but sim engine thread return error: {}", end.text);
    }
}

} // namespace

void GameControl::disconnect() {
    if (disconnected_) return;
    disconnected_ = true;
    // 1. The slots and the front state hold every sender of the simulation's input: dropping them
    // ends the simulation. Its outputs stay open until it has ended, so it never sends into a closed
    // channel on its way out.
    std::optional<std::pair<front_state::SimFeed<SimOutputMsg>, front_state::SimFeed<InfoUpdate>>> inputs;
    slots_.reset();
    if (front_) inputs.emplace(front_->take_inputs());
    front_.reset();
    // 2. Stops a client or a server; nothing listens to it in single player.
    cancel_.cancel();
    // 3. The game thread, unless the step has already reported its end; then a hosted game's endpoint,
    // so that the port is free once this returns, and its server simulation, which ends once the
    // server's threads have let go of its input.
    const bool hosted = server_runtime_.held();
    join_at_teardown(game_thread_);
    join_at_teardown(server_runtime_);
    join_at_teardown(server_sim_);
    // The server's last lines are written before teardown goes on: a program that is killed rather than
    // ended after it loses none of them.
    if (hosted) (void)flush_lines(kExitFlushLimit);
    inputs.reset();
    // 4. Every save requested so far is written before teardown goes on.
    save_sender_.reset();
    if (save_writer_.joinable()) {
        auto written = save_writer_.join();
        if (!written) broken_invariant(written.error());
    }
}

void GameControl::set_time_scale(UiState& ui, std::uint8_t scale) {
    time_scale_ui_->set_active(ui, scale);
    front_->set_time_scale(scale, true);
}

void GameControl::toggle_pause(UiState& ui) {
    const std::uint8_t scale = front_->clock().time_scale() != 0 ? 0 : time_scale_ui_->last_running_scale();
    set_time_scale(ui, scale);
}

void GameControl::start_tutorial(UiState& ui) {
    tutorial_step_ = quarvane::start_tutorial(ui);
}

void GameControl::mark_loaded() {
    front_->mark_loaded();
}

void GameControl::place_building(std::uint64_t proto_index, std::int32_t x, std::int32_t y,
                                 std::uint8_t rotation) {
    front_->place_building(proto_at(proto_index), x, y, rotation, true, true);
}

void GameControl::deduct_cash(std::int64_t amount) {
    front_->deduct_cash(amount);
}

void GameControl::demolish_building_at(std::int32_t x, std::int32_t y) {
    front_->demolish_building(x, y, true);
}

void GameControl::set_zone(std::int32_t x, std::int32_t y, std::optional<ZoneType> zone) {
    front_->zone_change(x, y, zone, true);
}

void GameControl::place_conduit(UtilId util, std::int32_t x, std::int32_t y) {
    front_->place_conduit(util, x, y, true);
}

void GameControl::remove_conduits_at(std::int32_t x, std::int32_t y) {
    for (const UtilId util : {UtilId::Water, UtilId::Sewer, UtilId::Power})
        front_->demolish_conduit(util, x, y, true);
}

void GameControl::place_subway(std::int32_t x, std::int32_t y) {
    front_->place_subway(x, y, true);
}

void GameControl::remove_subway_at(std::int32_t x, std::int32_t y) {
    front_->demolish_subway(x, y, true);
}

std::uint8_t GameControl::time_scale() const {
    return front_->clock().time_scale();
}

bool GameControl::conduit_at(UtilId util, std::int32_t x, std::int32_t y) const {
    return front_->conduits(util).contains(TilePos{x, y});
}

bool GameControl::subway_at(std::int32_t x, std::int32_t y) const {
    return front_->subway_tiles().contains(TilePos{x, y});
}

std::string GameControl::tile_text(std::int32_t x, std::int32_t y) {
    if (const auto at = front_->building_at(x, y)) return at->building->proto->friendly_name;
    world_view::WorldSeed& seed = world_seed();
    const std::size_t biome = terrain_->biome_at(seed, x, y);
    const auto decoration = terrain_->decoration_at(seed, biome, x, y);
    return decoration.proto ? decoration.proto->friendly_name : std::string();
}

std::int64_t GameControl::treasury_balance() const {
    return front_->treasury_balance();
}

std::int64_t GameControl::expenses() const {
    return front_->expenses();
}

world_view::WorldSeed& GameControl::world_seed() {
    const std::vector<std::uint8_t>& bytes = front_->seed();
    if (!seed_ || !std::ranges::equal(seed_->bytes(), bytes)) seed_.emplace(bytes);
    return *seed_;
}

const BldgProtoRef& GameControl::proto_at(std::uint64_t index) const {
    if (index >= protos_->protos.size())
        broken_invariant(
            fmt::format("prototype index {} outside the table of {}", index, protos_->protos.size()));
    return protos_->protos[index];
}

world_view::FrameWorld GameControl::frame_world() {
    return world_view::FrameWorld{camera_, world_queue_, texts_, *sets_, *terrain_, world_seed(), *front_};
}

FrameMarks GameControl::frame_marks() {
    const SubscriptionSlots& slots = *slots_;
    if (indexes_.stale) {
        indexes_.stale = false;
        const auto tiles = [](const auto& slot, front_state::TileSet& out) {
            out = slot.answer() ? world_view::reachable_tile_set(*slot.answer()) : front_state::TileSet();
        };
        const auto paths = [](const auto& slot, world_view::PathsIndex& out) {
            out = slot.answer() ? world_view::index_paths(*slot.answer()) : world_view::PathsIndex();
        };
        tiles(slots.passenger_reachable, indexes_.passenger);
        tiles(slots.freight_reachable, indexes_.freight);
        paths(slots.paths_thru, indexes_.paths_thru);
        paths(slots.paths_end, indexes_.paths_end);
    }
    FrameMarks marks;
    // An answer dropped since (the slot moved to another tile) is not drawn.
    if (slots.passenger_reachable.answer()) marks.passenger_reachable = &indexes_.passenger;
    if (slots.freight_reachable.answer()) marks.freight_reachable = &indexes_.freight;
    if (slots.paths_thru.answer()) marks.paths_thru = &indexes_.paths_thru;
    if (slots.paths_end.answer()) marks.paths_end = &indexes_.paths_end;
    marks.hovered_tile = view_.hovered;
    marks.cursor = view_.cursor;
    marks.tutorial_step = tutorial_step_;
    return marks;
}

std::int64_t GameControl::revenues() const {
    return front_->loaded() ? front_->revenues() : -1;
}

} // namespace quarvane::game_control
