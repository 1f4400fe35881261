#pragma once

// A running game for the flat interface's tests: an installation directory holding the repository's
// prototype definitions (no images: every sprite layer is simply absent), a small UI with the nodes the
// game looks up, the sound-name queue, and a real simulation thread. A launcher can put a recording
// relay in front of the simulation, so a test sees every message the game sends it, or end the game
// thread on request.

#include "quarvane/flat/audio.h"
#include "quarvane/flat/control.h"
#include "quarvane/flat/ui.h"

#include "core/base/broken_invariant.h"
#include "core/base/channel.h"
#include "core/base/thread.h"
#include "core/game_control/flat_handle.h"
#include "core/game_control/game_control.h"
#include "core/protos/load_protos.h"
#include "core/sim/sim_thread.h"
#include "tests/common/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <variant>
#include <vector>

namespace quarvane::game_control::testing {

// The shared scratch directory, with its path as the text the flat interface takes.
class TempDir : public quarvane::test::TempDir {
public:
    std::string str() const { return path().string(); }
};

inline void write_file(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// An installation directory: the repository's definitions below "buildings", a version file.
class InstallDir {
public:
    // `biome`: a replacement text of "buildings/biome.json".
    explicit InstallDir(const std::optional<std::string>& biome = std::nullopt) {
        const std::filesystem::path source =
            std::filesystem::path(QUARVANE_SOURCE_DIR) / "assets" / "buildings";
        std::filesystem::copy(source, dir_.path() / "buildings", std::filesystem::copy_options::recursive);
        std::filesystem::remove(dir_.path() / "buildings" / "starter-level.json");
        write_file(dir_.path() / "version.txt", "1.4.2\n");
        if (biome) write_file(dir_.path() / "buildings" / "biome.json", *biome);
    }
    std::string str() const { return dir_.str(); }
    std::filesystem::path path() const { return dir_.path(); }

private:
    TempDir dir_;
};

// The nodes the game looks up, the four speed buttons side by side at the top left (100 × 50 each).
// The pause menu's player-list nodes, as a game of any mode needs them.
inline std::string player_list_ui_text() {
    const auto node = [](const std::string& name, const char* within, bool shown) {
        return fmt::format(
            "\"pause menu - player list - {}\": SimpleButton(start_enabled: {},{} default: (area: "
            "(x_axis: (from: (frac: 0.0, px: 0), dist: (frac: 0.0, px: 100)), y_axis: (from: "
            "(frac: 0.0, px: 0), dist: (frac: 0.0, px: 40))))),\n",
            name, shown ? "true" : "false",
            within ? fmt::format(" within: \"pause menu - player list - {}\",", within) : "");
    };
    return node("panel", nullptr, false) + node("title", "panel", true) +
           node("entry proto", "panel", false) + node("entry proto - profile name", "entry proto", true) +
           node("entry proto - profile icon", "entry proto", true);
}

inline std::string control_ui_text() {
    const auto button = [](const std::string& name, int x, int y, bool shown) {
        return fmt::format(
            "\"{}\": SimpleButton(start_enabled: {}, default: (area: (x_axis: (from: (frac: 0.0, "
            "px: {}), dist: (frac: 0.0, px: 100)), y_axis: (from: (frac: 0.0, px: {}), dist: "
            "(frac: 0.0, px: 50))))),\n",
            name, shown ? "true" : "false", x, y);
    };
    std::string text = "{\n";
    text += button("miscs - time=0", 0, 0, true);
    text += button("miscs - time=1", 100, 0, true);
    text += button("miscs - time=3", 200, 0, true);
    text += button("miscs - time=10", 300, 0, true);
    text += button("loading screen - panel", 500, 500, false);
    text += button("tutorial - text", 0, 200, false);
    text += button("tutorial - quit", 0, 300, false);
    int row = 0;
    for (const char* util : {"power", "water", "sewer"}) {
        text += button(fmt::format("query - {} network - label", util), 1000, 100 * row, true);
        text += button(fmt::format("query - {} network - value", util), 1100, 100 * row++, true);
    }
    text += button("query - util - title", 1000, 400, false);
    // The pause menu's player list: the panel and the entry every player's line is cloned from.
    text += player_list_ui_text();
    text += "}\n";
    return text;
}

// The centre of the speed button of `scale`.
inline std::pair<int, int> speed_button(int scale) {
    const int column = scale == 0 ? 0 : scale == 1 ? 1 : scale == 3 ? 2 : 3;
    return {column * 100 + 50, 25};
}

// One line per message the game sends the simulation: the variant's name and, for the ones the tests
// look at, its fields.
inline std::string describe(const sim::SimControlMsg& msg) {
    return std::visit(
        [](const auto& m) -> std::string {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, sim::SimControlMsg::SetTimeScale>) {
                return fmt::format("SetTimeScale({})", m.scale);
            } else if constexpr (std::is_same_v<M, sim::SimControlMsg::DemolishConduit> ||
                                 std::is_same_v<M, sim::SimControlMsg::PlaceConduit>) {
                return fmt::format("{}({}, {}, {})", M::kName, static_cast<int>(m.util), m.tile.x, m.tile.y);
            } else if constexpr (std::is_same_v<M, sim::SimControlMsg::ZoneChange>) {
                return fmt::format("ZoneChange({}, {}, {})", m.tile.x, m.tile.y,
                                   m.zone ? static_cast<int>(*m.zone) : -1);
            } else if constexpr (std::is_same_v<M, sim::SimControlMsg::DeductCash>) {
                return fmt::format("DeductCash({})", m.amount);
            } else {
                return std::string(M::kName);
            }
        },
        msg.value);
}

// Amounts of DeductCash that the relay takes as orders instead of passing them on.
inline constexpr std::int64_t kEndWithoutError = -7001;
inline constexpr std::int64_t kEndWithFault = -7002;

// A launcher that starts the real simulation behind a relay thread, which is the game thread: it
// records every message and passes it on, ends normally on DeductCash(kEndWithoutError) and by a fault
// on DeductCash(kEndWithFault), joining the simulation either way.
inline SimLauncher relay_launcher(std::shared_ptr<Sender<std::string>> seen) {
    return [seen](const std::filesystem::path& dir, std::vector<std::uint8_t> seed,
                  Receiver<sim::SimControlMsg> control, Sender<sim::SimOutputMsg> output,
                  Sender<sim::InfoUpdate> info, bool main_menu, sim::Duration interval) {
        auto [forward_tx, forward_rx] = make_channel<sim::SimControlMsg>();
        auto [protos, sim_thread] =
            sim::launch_sim_engine(dir, std::move(seed), std::move(forward_rx), std::move(output),
                                   std::move(info), main_menu, interval);
        auto relay =
            spawn_thread([control = std::move(control), forward = std::optional(std::move(forward_tx)),
                          sim_thread = std::move(sim_thread), seen = seen->clone()]() mutable {
                bool fault = false;
                while (auto msg = control.recv()) {
                    if (const auto* cash = std::get_if<sim::SimControlMsg::DeductCash>(&msg->value)) {
                        if (cash->amount == kEndWithoutError) break;
                        if (cash->amount == kEndWithFault) {
                            fault = true;
                            break;
                        }
                    }
                    (void)seen.send(describe(*msg));
                    forward->must_send(std::move(*msg));
                }
                forward.reset();
                (void)sim_thread.join();
                if (fault) broken_invariant("relay stopped on request");
            });
        return std::pair{std::move(protos), std::move(relay)};
    };
}

// A launcher whose stand-in thread only holds the simulation's channels until the game closes them;
// the test feeds the simulation's outputs itself through `outputs`.
inline SimLauncher stand_in_launcher(std::shared_ptr<std::optional<Sender<sim::SimOutputMsg>>> outputs) {
    return [outputs](const std::filesystem::path& dir, std::vector<std::uint8_t>,
                     Receiver<sim::SimControlMsg> control, Sender<sim::SimOutputMsg> output,
                     Sender<sim::InfoUpdate> info, bool main_menu, sim::Duration) {
        auto protos = std::make_shared<const AllProtos>(load_protos(dir.string(), main_menu));
        outputs->emplace(output.clone());
        auto thread = spawn_thread(
            [control = std::move(control), output = std::move(output), info = std::move(info)]() mutable {
                while (control.recv()) {
                }
            });
        return std::pair{AllProtosRef(std::move(protos)), std::move(thread)};
    };
}

// One step of a game behind the flat interface; the end text, if the game ended.
inline std::optional<std::string> step_game(::GameControl* handle, ::UiState* ui) {
    char* text = control_step(handle, ui);
    if (text == nullptr) return std::nullopt;
    std::string copy = text;
    control_free_c_string(text);
    return copy;
}

// Steps until `done` holds, for at most `bound` of real time; false when it never did or the game ended
// on the way.
inline bool step_game_until(::GameControl* handle, ::UiState* ui, const std::function<bool()>& done,
                            std::chrono::seconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto end = step_game(handle, ui)) {
            ADD_FAILURE() << "the game ended: " << *end;
            return false;
        }
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// A game behind the flat interface with its UI (drawn once at 1920x1080) and sound queue, freed in the
// right order: the game first. A subclass starts the game into `handle_`.
class FlatGame {
public:
    FlatGame() : sound_(sound_queue_new()) {
        write_file(ui_dir_.path() / "control.ron", control_ui_text());
        ui_ = ui_new(ui_dir_.str().c_str());
        ui_resize_and_draw(ui_, 1920, 1080);
        DrawCommand command;
        while (draw_queue_pop(ui_draw_queue(ui_), &command))
            draw_queue_free_command(&command);
    }
    ~FlatGame() {
        free_game();
        ui_free(ui_);
        sound_receiver_free(sound_.receiver);
        sound_sender_free(sound_.sender);
    }
    FlatGame(const FlatGame&) = delete;
    FlatGame& operator=(const FlatGame&) = delete;

    ::GameControl* handle() const { return handle_; }
    GameControl& core() const { return from_flat(handle_); }

    void free_game() {
        if (handle_ != nullptr) control_free(handle_);
        handle_ = nullptr;
    }

    // One step; the end text, if the game ended.
    std::optional<std::string> step() { return step_game(handle_, ui_); }

    // Steps until `done` holds, for at most a generous bound of real time; false when it never did or
    // the game ended on the way.
    bool step_until(const std::function<bool()>& done,
                    std::chrono::seconds bound = std::chrono::seconds(60)) {
        return step_game_until(handle_, ui_, done, bound);
    }

protected:
    TempDir ui_dir_;
    SoundQueuePair sound_;
    ::UiState* ui_ = nullptr;
    ::GameControl* handle_ = nullptr;
};

// A game on a per-user directory of its own.
class Game : public FlatGame {
public:
    // Created through the flat constructor on the real simulation.
    explicit Game(const InstallDir& install, const char* join = "", const char* listing = "",
                  const char* host = "", bool main_menu = false) {
        handle_ = control_new(install.str().c_str(), pref_.str().c_str(), sound_.sender, ui_, main_menu, join,
                              listing, host, false);
    }

    // Created in the core with a launcher, then driven through the flat functions. A single-player
    // start is expected to succeed; another mode's error is kept in start_error().
    Game(const InstallDir& install, SimLauncher launcher, StartMode mode = start_mode::SinglePlayer{}) {
        const bool single_player = std::holds_alternative<start_mode::SinglePlayer>(mode);
        StartOptions options;
        options.base_path = install.str();
        options.pref_dir = pref_.str();
        auto sender = std::shared_ptr<SoundSender>(sound_sender_clone(sound_.sender), sound_sender_free);
        options.play_sound = [sender](const char* name) { sound_queue_send(sender.get(), name); };
        options.mode = std::move(mode);
        options.launch_sim = std::move(launcher);
        auto started = GameControl::start(std::move(options), ui_of(ui_));
        if (!started) {
            if (single_player) ADD_FAILURE() << started.error();
            start_error_ = std::move(started.error());
            return;
        }
        handle_ = to_flat(started->release());
    }

    // The game ends before its per-user directory goes.
    ~Game() { free_game(); }

    const std::string& start_error() const { return start_error_; }
    ::UiState* ui() const { return ui_; }
    const TempDir& pref() const { return pref_; }

    // Every sound name queued so far.
    std::vector<std::string> sounds() {
        std::vector<std::string> out;
        char* name = nullptr;
        while (sound_queue_try_recv(sound_.receiver, &name)) {
            out.emplace_back(name);
            audio_c_string_free(name);
        }
        return out;
    }

private:
    TempDir pref_;
    std::string start_error_;
};

// A suite whose tests share one installation directory (copying the definitions is the slow part) and
// may start their games behind a recording relay, whose messages `seen_` receives.
class InstalledSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() { install_ = new InstallDir(); }
    static void TearDownTestSuite() {
        delete install_;
        install_ = nullptr;
    }
    static const InstallDir& install() { return *install_; }

    std::unique_ptr<Game> relayed_game() {
        auto [tx, rx] = make_channel<std::string>();
        seen_.emplace(std::move(rx));
        return std::make_unique<Game>(install(),
                                      relay_launcher(std::make_shared<Sender<std::string>>(std::move(tx))));
    }

    std::optional<Receiver<std::string>> seen_;

private:
    static inline InstallDir* install_ = nullptr;
};

// The threads of this process.
inline std::size_t thread_count() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

// Waits until the process has no more threads than `count`. A joined thread may still be listed for a
// moment: the kernel lets its joiner go before it has taken the thread out of the process's list, and
// on a loaded machine that moment can be long.
inline bool threads_back_to(std::size_t count, std::chrono::seconds bound = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (thread_count() > count) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Messages a relay has recorded so far.
inline std::vector<std::string> drain(Receiver<std::string>& seen) {
    std::vector<std::string> out;
    while (auto line = seen.try_recv())
        out.push_back(std::move(*line));
    return out;
}

} // namespace quarvane::game_control::testing
