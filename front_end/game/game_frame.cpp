#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "game/game.h"
#include "game/treasury_bar.h"
#include "shell/menu_commands.h"

namespace {

constexpr std::int32_t kMaxUiScaleLevel = 30;
constexpr const char* kSaveFailedTitle = "The game was not saved";

// The pause menu's titles: a game of one's own is paused by the menu; a shared one goes on unless its
// time controls hold it, which may change while the menu is open.
constexpr const char* kPausedTitle = "pause menu - title";
constexpr const char* kRunsOnTitle = "pause menu - title - game runs on";
constexpr const char* kHeldTitle = "pause menu - title - game paused";

double seconds_between(std::uint64_t from, std::uint64_t to) {
    return static_cast<double>(to - from) / static_cast<double>(SDL_GetPerformanceFrequency());
}

// The shortest frame the window's display can show, in seconds; none without a display to show it on
// (the headless drivers). A display that does not tell its rate is taken to show 60 frames a second.
std::optional<double> DisplayFrameSeconds(SDL_Window* window) {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0) {
        return std::nullopt;
    }
    SDL_DisplayMode mode{};
    const int display = SDL_GetWindowDisplayIndex(window);
    const int rate = display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 ? mode.refresh_rate : 0;
    return 1.0 / (rate > 0 ? rate : 60);
}

} // namespace

void Game::Frame() {
    std::uint64_t now = SDL_GetPerformanceCounter();
    frame_dt = seconds_between(frame_stamp, now);
    frame_stamp = now;
    bool focused = (SDL_GetWindowFlags(window->window) & SDL_WINDOW_INPUT_FOCUS) != 0;
    bool hold = ui.IsShown("pause menu - backdrop") || !focused;

    HandleEvents();
    Update(hold);
    if (pause_open) ShowPauseMenuTitle();
    // The multiplayer menus answer before the frame is drawn: a join or a host takes seconds to start,
    // and this last frame of the menus shows the pressed button saying so.
    std::string multiplayer_text;
    std::int32_t multiplayer_kind = -1;
    const bool multiplayer_chosen =
        server_browser->Step(ui, settings.GetUseDevInfra(), multiplayer_text, multiplayer_kind);
    Render();
    RefreshTreasuryBar();

    // A window in the background is held to about 20 frames a second. One in front shows no more frames
    // than its display: where presenting waits for the display's refresh a frame already lasts that
    // long, but where it does not (a software renderer, a server without vertical sync) a paused game
    // would otherwise redraw as fast as it can.
    frame_split.throttle = 0;
    std::optional<Uint32> rest_ms;
    if (!focused && frame_dt < 0.05) {
        rest_ms = static_cast<Uint32>((0.05 - frame_dt) * 1000);
    } else if (focused) {
        if (const std::optional<double> least = DisplayFrameSeconds(window->window)) {
            const double rest = *least - seconds_between(frame_stamp, SDL_GetPerformanceCounter());
            const auto whole_ms = static_cast<Uint32>(std::max(0.0, rest) * 1000);
            if (whole_ms > 0) rest_ms = whole_ms;
        }
    }
    if (rest_ms) {
        const std::uint64_t before = SDL_GetPerformanceCounter();
        SDL_Delay(*rest_ms);
        frame_split.throttle = SDL_GetPerformanceCounter() - before;
    }
    if (start.main_menu_mode) {
        ui.SetShown("main - back", !load_picker->IsOpen(ui) && !ui.IsShown("settings - panel") &&
                                       !server_browser->IsShown(ui) && !ui.IsShown("main solo - back"));
    }
    if (update_panel) {
        update_panel->Poll(ui);
    }
    switch (confirm_exit->Poll(ui)) {
    case 1:
        throw ExitToMainMenu{};
    case 2:
        throw ExitToDesktop{};
    default:
        break;
    }
    save_picker->Poll(ui, sim->Handle());
    // The save is written on its own thread after the picker has closed: a failure arrives frames later.
    if (std::optional<std::string> failure = sim->TakeSaveFailure()) {
        ShowTilt(*failure, kSaveFailedTitle);
    }
    // A written save is confirmed for a few seconds, and a tool that refused says why for as long.
    saved_notice.Step(ui, frame_dt);
    if (std::optional<std::string> saved = sim->TakeSavedName()) {
        saved_notice.Show(ui, "Game saved as \"" + *saved + "\"");
    }
    refusal_notice.Step(ui, frame_dt);
    if (std::optional<std::string> why = tools->TakeRefusal()) {
        refusal_notice.Show(ui, *why);
    }
    std::string chosen;
    if (load_picker->Poll(ui, chosen)) {
        throw LoadGame{chosen};
    }
    if (multiplayer_chosen) {
        switch (multiplayer_kind) {
        case 0:
            throw MultiplayerJoinByUuid{multiplayer_text};
        case 1:
            throw MultiplayerJoinByUrl{multiplayer_text};
        case 2:
            throw MultiplayerHostWithConfig{multiplayer_text};
        default:
            break;
        }
    }

    master_volume_bar.Update(ui);
    music_volume_bar.Update(ui);
    sfx_volume_bar.Update(ui);
    ui_scale_bar.Update(ui);
    audio.master_gain = settings.GetMuteInBackground() && !focused ? 0.0 : master_volume_bar.GetValue();
    audio.music_gain = music_volume_bar.GetValue();
    audio.sfx_gain = sfx_volume_bar.GetValue();
    audio.DrainWhenSilent();
    FollowUiScale();
}

void Game::RefreshTreasuryBar() {
    std::int64_t expenses = sim->Expenses();
    std::int64_t revenues = sim->Revenues();
    ui.SetText("treasury - balance - value", FormatThousands(sim->TreasuryBalance()));
    ui.SetText("treasury - expenses - value", FormatThousands(expenses));
    ui.SetText("treasury - revenues - value", revenues < 0 ? "Loading" : FormatThousands(revenues));
    TreasuryColours colours = TreasuryBarColours(expenses, revenues);
    ui.SetTextColor("treasury - expenses - value", colours.expenses);
    ui.SetTextColor("treasury - revenues - value", colours.revenues);
}

void Game::FollowUiScale() {
    // A window too small for the settings: the UI shrinks until it fits, or as far as it goes.
    ::FollowUiScale(ui, ui_scale_bar, kMaxUiScaleLevel);
}

void Game::Update(bool hold) {
    std::uint64_t now = SDL_GetPerformanceCounter();
    double t = seconds_between(update_stamp, now);
    update_stamp = now;
    if (start.main_menu_mode) {
        sim->SetZoomLevel(2);
        double x = 0;
        double y = 0;
        sim->CameraCenter(&x, &y);
        sim->SetCameraCenter(x + 2 * std::min(0.5, t), y);
    }
    cam_vx = DecayTowardsZero(cam_vx, camera.decay * frame_dt);
    cam_vy = DecayTowardsZero(cam_vy, camera.decay * frame_dt);

    std::int32_t mx = 0;
    std::int32_t my = 0;
    SDL_GetMouseState(&mx, &my);
    std::int32_t w = 0;
    std::int32_t h = 0;
    SDL_GetWindowSize(window->window, &w, &h);
    bool over_ui = ui.MouseMove();
    bool edge_scroll = settings.GetEdgeScrollEnabled();
    ScrollInput input;
    if (IsWorldFocused()) {
        input = {.u = static_cast<double>(key_dir_x), .v = static_cast<double>(key_dir_y)};
        if (!over_ui && !hold && edge_scroll) {
            input = AddEdgeScroll(input, mx, my, w, h);
        }
        input = ClampScroll(input);
    } else if (!over_ui && !hold && edge_scroll) {
        input = ClampScroll(AddEdgeScroll({}, mx, my, w, h));
    }

    if (right_drag) {
        if (settings.GetMouseMoveIsAbsolute()) {
            double zoom = sim->ZoomScale();
            double sx = 1 / (tile_pixel_width() * zoom);
            double sy = 1 / (tile_pixel_height() * zoom);
            CameraCentre c;
            sim->CameraCenter(&c.x, &c.y);
            c = DragCentre(c, mx - drag_anchor_x, my - drag_anchor_y, sx, sy, sim->ViewRotation());
            sim->SetCameraCenter(c.x, c.y);
            drag_anchor_x = mx;
            drag_anchor_y = my;
        } else {
            std::int32_t out_w = 0;
            std::int32_t out_h = 0;
            SDL_GetRendererOutputSize(font_renderer->renderer, &out_w, &out_h);
            double k = RelativeDragGain(out_w);
            input.u += (mx - drag_anchor_x) * k;
            input.v -= (my - drag_anchor_y) * k;
        }
    }

    cam_vx = SteerVelocity(cam_vx, input.u, camera, frame_dt);
    cam_vy = SteerVelocity(cam_vy, input.v, camera, frame_dt);
    CameraCentre move = VelocityToWorld(cam_vx, cam_vy, frame_dt / sim->ZoomScale(), sim->ViewRotation());
    double x = 0;
    double y = 0;
    sim->CameraCenter(&x, &y);
    sim->SetCameraCenter(x + move.x, y + move.y);
}

void Game::Render() {
    SDL_Renderer* renderer = font_renderer->renderer;
    SDL_SetRenderDrawColor(renderer, 95, 79, 63, 255);
    SDL_RenderClear(renderer);
    std::int32_t mx = 0;
    std::int32_t my = 0;
    SDL_GetMouseState(&mx, &my);
    std::int32_t tile_x = 0;
    std::int32_t tile_y = 0;
    sim->ScreenToTile(mx, my, &tile_x, &tile_y);
    ToolSet::FrameInputs inputs = tools->Frame(tile_x, tile_y, ui.MouseMove());
    const std::uint64_t world_start = SDL_GetPerformanceCounter();
    sim->UpdateAndDraw(&ui, inputs.mouse_over_world, inputs.zoning_tool_active, inputs.conduit_kind,
                       start.main_menu_mode);
    const std::uint64_t ui_start = SDL_GetPerformanceCounter();
    ui.Draw();
    const std::uint64_t ui_end = SDL_GetPerformanceCounter();
    frame_split.world = ui_start - world_start;
    frame_split.ui = ui_end - ui_start;
    if (!start.main_menu_mode) {
        zoom_wheel.DrawIndicator(*font_renderer);
    }
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
    if (before_present) {
        before_present(renderer);
    }
    SDL_RenderPresent(renderer);
}

bool Game::IsWorldFocused() {
    if (start.main_menu_mode || confirm_exit->IsOpen(ui) || save_picker->IsOpen(ui) ||
        load_picker->IsOpen(ui) || ui.IsShown("settings - panel")) {
        return false;
    }
    return !ui.IsShown("pause menu - backdrop");
}

void Game::OpenPauseMenu() {
    if (start.main_menu_mode) {
        return;
    }
    right_drag = false;
    pause_open = true;
    ui.SetShown("pause menu - backdrop", true);
    // Only a game of one's own stops while the menu is open.
    if (!sim->IsMultiplayer()) {
        saved_time_scale = sim->TimeScale();
        sim->SetTimeScale(&ui, 0);
    }
    pause_title = nullptr;
    ShowPauseMenuTitle();
}

void Game::ShowPauseMenuTitle() {
    const char* title = kPausedTitle;
    if (sim->IsMultiplayer()) title = sim->TimeScale() == 0 ? kHeldTitle : kRunsOnTitle;
    if (title == pause_title) return;
    pause_title = title;
    for (const char* node : {kPausedTitle, kRunsOnTitle, kHeldTitle}) {
        ui.SetShown(node, node == title);
    }
}

void Game::ClosePauseMenu() {
    pause_open = false;
    if (!sim->IsMultiplayer()) {
        sim->SetTimeScale(&ui, saved_time_scale);
    }
    ui.SetShown("pause menu - backdrop", false);
}

void Game::CloseSettingsPanel() {
    ui.SetShown("settings - panel", false);
}
