#pragma once

#include <SDL.h>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "audio/audio_engine.h"
#include "game/camera_motion.h"
#include "game/program_holders.h"
#include "game/restart_loop.h"
#include "game/zoom_wheel.h"
#include "shell/authorizer.h"
#include "shell/confirm_exit_handle.h"
#include "shell/game_settings.h"
#include "shell/load_picker_handle.h"
#include "shell/save_picker_handle.h"
#include "shell/server_browser.h"
#include "shell/update_panel_handle.h"
#include "sim_client.h"
#include "tools/tool_set.h"
#include "ui/nested_ui.h"
#include "ui/timed_notice.h"
#include "ui/ui2.h"
#include "ui/volume_control.h"

// One running game, or the main menu over its backdrop world. `Game::Run` never returns: every menu
// command leaves it as an exception (shell/menu_commands.h) and the game is destroyed on the way out.
// Members are built in declaration order and released in reverse, so each outlives what borrows it.
class Game {
public:
    // Where the last frame's time went, in SDL performance-counter ticks: the world (the core's step,
    // its drawing and the world draw queue), the UI (layout and the UI draw queue) and the frame
    // limiter's sleep (a window in the background, or one whose display gives no vertical sync). What is left of the frame is the frame's own work; the frame benchmark reads it.
    struct FrameSplit {
        std::uint64_t world = 0;
        std::uint64_t ui = 0;
        std::uint64_t throttle = 0;
    };

    Game(const StartState& start, WindowHolder* window, FontAndRenderer* font_renderer);
    ~Game();
    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;

    [[noreturn]] void Run();
    // Shows a message panel, for example why the last game ended; `title`, when given, replaces the
    // panel's own title.
    void ShowTilt(const std::string& text, const char* title = nullptr);

    // One frame: input, camera, drawing, the treasury bar, the menus' answers.
    void Frame();
    // The steps of `Run` before its first frame; the harness calls this and then `Frame` itself.
    void Prepare();

    bool IsWorldFocused();
    void OpenPauseMenu();
    void ClosePauseMenu();
    void CloseSettingsPanel();

    SimClient& Sim() { return *sim; }
    UI2& Ui() { return ui; }
    ToolSet& Tools() { return *tools; }
    const GameSettings& CurrentSettings() const { return settings; }
    const FrameSplit& LastFrameSplit() const { return frame_split; }

    // Called with each finished frame just before it is shown. What a renderer holds once a frame is
    // shown is undefined (double-buffered OpenGL), so a frame can only be read back from here.
    std::function<void(SDL_Renderer*)> before_present;

private:
    void Update(bool hold);
    void Render();
    void HandleEvents();
    void HandleKeyDown(const SDL_KeyboardEvent& key);
    void HandleKeyUp(const SDL_KeyboardEvent& key);
    void HandleWheel(const SDL_MouseWheelEvent& wheel);
    void EscapeCascade();
    void RefreshTreasuryBar();
    void FollowUiScale();
    void ShowPauseMenuTitle();

    void SetupUI();
    void SetupBuildMenus();
    void SetupClicks();
    void SetupDropdowns();
    void SetupNestedMenus();
    void SetupCornerPanels();
    void SetupMainMenu();
    void SetupDropdown(const std::string& prefix, const std::vector<std::string>& options,
                       std::function<void(const std::string&)> callback, std::size_t default_index);
    void ShowSettingsTab(bool on);
    void SelectSettingsTab(const std::string& tab);
    void PlayClick();
    void TogglePanel(std::size_t panel);

    StartState start;
    GameSettings settings;
    // The automatic Steam login runs from right after the settings are read until everything else of
    // the game is gone; a construction that fails stops it on the way out.
    AuthorizerRun authorizer;
    std::uint64_t update_stamp;
    AudioEngine audio;
    std::uint64_t frame_stamp;
    double frame_dt = 0;
    TimedNotice saved_notice{"save picker - saved notice", 4.0};
    TimedNotice refusal_notice{"tools - refusal notice", 4.0};
    std::uint8_t shift_held = 0;
    WindowHolder* window;
    FontAndRenderer* font_renderer;
    std::int32_t key_dir_x = 0;
    std::int32_t key_dir_y = 0;
    std::int32_t drag_anchor_x = 0;
    std::int32_t drag_anchor_y = 0;
    bool right_drag = false;
    ZoomWheel zoom_wheel;
    double cam_vx = 0;
    double cam_vy = 0;
    CameraTuning camera;
    bool pause_open = false;
    // The pause menu's title node now shown; none until the menu first opens.
    const char* pause_title = nullptr;
    std::string settings_tab = "video";
    UI2 ui;
    std::unique_ptr<SimClient> sim;
    std::uint8_t saved_time_scale = 1;
    std::unique_ptr<ToolSet> tools;
    // Build-menu buttons by palette item key: the building each places and its menu's overlay.
    std::map<std::string, std::pair<std::string, std::int32_t>> placement_items;
    bool panel_expanded[4] = {true, true, true, true};
    std::unique_ptr<UpdatePanelHandle> update_panel;
    std::unique_ptr<ConfirmExitHandle> confirm_exit;
    std::unique_ptr<SavePickerHandle> save_picker;
    std::unique_ptr<LoadPickerHandle> load_picker;
    std::unique_ptr<ServerBrowser> server_browser;
    std::unique_ptr<NestedUI> tools_menu;
    std::unique_ptr<NestedUI> views_menu;
    VolumeControl master_volume_bar;
    VolumeControl music_volume_bar;
    VolumeControl sfx_volume_bar;
    RangeControl ui_scale_bar;
    FrameSplit frame_split;
};
