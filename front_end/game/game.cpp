#include "game/game.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "shell/menu_commands.h"
#include "ui/game_ui_files.h"

namespace {

// The in-game corner panels, hidden behind the main menu.
constexpr const char* kCornerPanelNodes[] = {
    "tools - back",    "tools - back stub",    "views - back", "views - back stub",
    "treasury - back", "treasury - back stub", "miscs - back", "miscs - back stub",
};

// The multiplayer menus reach the system clipboard through these; they are set once for the process,
// before the first menus are made.
void register_clipboard_once() {
    static std::once_flag registered;
    std::call_once(registered, [] {
        register_clipboard_functions([](const char* text) { SDL_SetClipboardText(text); },
                                     [] { return SDL_GetClipboardText(); },
                                     [](char* text) { SDL_free(text); });
    });
}

GameSettings loaded_settings() {
    GameSettings settings;
    settings.Load();
    return settings;
}

} // namespace

Game::Game(const StartState& start_state, WindowHolder* window_holder, FontAndRenderer* fr)
    : start(start_state), settings(loaded_settings()), authorizer(settings.GetUseDevInfra()),
      update_stamp(SDL_GetPerformanceCounter()), audio(), frame_stamp(SDL_GetPerformanceCounter()),
      window(window_holder), font_renderer(fr), ui(fr, kGameUiFiles, kRequiredUiFiles),
      sim(std::make_unique<SimClient>(start.join_url, start.join_uuid, start.host_config, fr,
                                      audio.CloneSoundSender(), &ui, start.main_menu_mode,
                                      settings.GetUseDevInfra())),
      tools(std::make_unique<ToolSet>(sim.get(), &audio, &ui)),
      master_volume_bar(ui, "audio - master volume - bar"),
      music_volume_bar(ui, "audio - music volume - bar"), sfx_volume_bar(ui, "audio - sfx volume - bar"),
      ui_scale_bar(ui, "video - ui scaling - bar", 30, -30) {
    if (start.load_path == kStarterLevelPath) {
        sim->LoadStarterLevel(&ui);
    } else if (start.load_path.empty()) {
        sim->MarkLoaded();
    } else {
        sim->LoadSavefile(&ui, start.load_path);
    }
    update_panel = UpdatePanelHandle::Create(ui);
    confirm_exit = std::make_unique<ConfirmExitHandle>(ui);
    // A joined game is the host's world: it goes on when this player leaves, and keeps what was built.
    const bool joined = !start.join_url.empty() || !start.join_uuid.empty();
    ui.SetShown("confirm exit - message", !joined);
    ui.SetShown("confirm exit - message - joined game", joined);
    save_picker = std::make_unique<SavePickerHandle>(ui);
    load_picker = std::make_unique<LoadPickerHandle>(ui);
    register_clipboard_once();
    server_browser = std::make_unique<ServerBrowser>(ui, settings.GetUseDevInfra());
    if (start.tutorial_mode) {
        sim->StartTutorial(&ui);
    }
    // A settings file not taken whole is told once in the program's life; the first game's end writes the
    // file whole again.
    static bool settings_notice_shown = false;
    if (GameSettings::Notice notice = settings.TakeNotice(); !notice.text.empty() && !settings_notice_shown) {
        settings_notice_shown = true;
        ShowTilt(notice.text, notice.title.c_str());
    }
    if (start.main_menu_mode) {
        for (const char* node : kCornerPanelNodes) {
            ui.SetShown(node, false);
        }
    } else {
        ui.SetShown("main - back", false);
    }
}

Game::~Game() {
    // The sliders' values survive the game, written together in one write of the file.
    {
        GameSettings::Batch batch(settings);
        settings.SetMasterVolume(master_volume_bar.GetValue());
        settings.SetMusicVolume(music_volume_bar.GetValue());
        settings.SetSfxVolume(sfx_volume_bar.GetValue());
        settings.SetUiScalingStep(static_cast<std::int32_t>(ui_scale_bar.GetMapped()));
    }
    update_panel.reset();
    confirm_exit.reset();
    save_picker.reset();
    load_picker.reset();
    server_browser.reset();
    tools_menu.reset();
    views_menu.reset();
    // The rest in reverse declaration order: the tools (the slot deactivates the current one first),
    // the game's core, the UI, the audio engine, and last the login authorizer (which waits for its
    // thread).
}

void Game::Prepare() {
    master_volume_bar.SetValue(settings.GetMasterVolume());
    music_volume_bar.SetValue(settings.GetMusicVolume());
    sfx_volume_bar.SetValue(settings.GetSfxVolume());
    ui_scale_bar.SetMapped(settings.GetUiScalingStep());
    SetupUI();
}

void Game::Run() {
    Prepare();
    if (const char* smoke = std::getenv("QUARVANE_SMOKE_TEST")) {
        std::printf("QUARVANE_SMOKE_TEST = %s\n", smoke);
        std::fflush(stdout);
        if (std::strcmp(smoke, "1") == 0) {
            throw ExitToDesktop{};
        }
        std::printf("QUARVANE_SMOKE_TEST set but isn't '1'\n");
    }
    for (;;) {
        Frame();
    }
}

void Game::ShowTilt(const std::string& text, const char* title) {
    std::fprintf(stderr, "Tilt: %s\n", text.c_str());
    if (title != nullptr) {
        ui.SetText("tilt - title", title);
    }
    ui.SetShown("tilt - panel", true);
    ui.SetText("tilt - message", text);
    ui.OnClick("tilt - ack", [this] { ui.SetShown("tilt - panel", false); });
}
