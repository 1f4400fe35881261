/*
 * Turns each frame's SDL events into game actions. HandleEvents first brings SDL's text input in
 * line with whether the UI is typing. It then drains the event queue and hands wheel and key
 * events to HandleWheel, HandleKeyDown and HandleKeyUp. Held direction keys and Shift are kept as
 * running sums (key_dir_x, key_dir_y, shift_held) that key downs raise and key ups lower. Leaving
 * the game, or reloading it, is done by throwing a command object out of these handlers.
 */
#include "game/game.h"
#include "shell/menu_commands.h"
#include "shell/check_dev_dirs.h"
#include "ui/dev_dirs.h"

namespace {

// Whether SDL's text input is started: one window, one flag for the process.
bool text_input_started = false;

// WASD and the arrow keys both give the four directions; each helper matches one letter and one
// arrow.
bool is_left(SDL_Keycode k) {
    return k == SDLK_a || k == SDLK_LEFT;
}
bool is_right(SDL_Keycode k) {
    return k == SDLK_d || k == SDLK_RIGHT;
}
bool is_down(SDL_Keycode k) {
    return k == SDLK_s || k == SDLK_DOWN;
}
bool is_up(SDL_Keycode k) {
    return k == SDLK_w || k == SDLK_UP;
}
bool is_shift(SDL_Keycode k) {
    return k == SDLK_LSHIFT || k == SDLK_RSHIFT;
}

} // namespace

void Game::HandleEvents() {
    bool typing = ui.IsTyping();
    // SDL is called only when the typing state changes, not on every frame.
    if (typing && !text_input_started) {
        SDL_StartTextInput();
        text_input_started = true;
    } else if (!typing && text_input_started) {
        SDL_StopTextInput();
        text_input_started = false;
    }

    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        switch (event.type) {
        case SDL_QUIT:
            // In the main menu, closing the window leaves at once. In a game it opens the exit
            // confirmation with 2, the same argument as the pause menu's exit-to-desktop button.
            if (start.main_menu_mode) {
                throw ExitToDesktop{};
            }
            confirm_exit->Open(ui, 2);
            break;
        case SDL_TEXTINPUT:
            ui.TypeText(event.text.text);
            break;
        case SDL_MOUSEBUTTONDOWN:
            if (event.button.button == SDL_BUTTON_LEFT) {
                // A left press goes to the tools whatever the focus, with the focus passed along.
                // A right press starts a drag, and records its anchor, only when the world has
                // focus.
                tools->Press(event.button.x, event.button.y, IsWorldFocused());
            } else if (event.button.button == SDL_BUTTON_RIGHT && IsWorldFocused()) {
                right_drag = true;
                drag_anchor_x = event.button.x;
                drag_anchor_y = event.button.y;
            }
            break;
        case SDL_MOUSEBUTTONUP:
            if (event.button.button == SDL_BUTTON_LEFT) {
                master_volume_bar.EndDrag(ui, event.button.x);
                music_volume_bar.EndDrag(ui, event.button.x);
                sfx_volume_bar.EndDrag(ui, event.button.x);
                ui_scale_bar.EndDrag(ui, event.button.x);
                tools->Release(event.button.x, event.button.y);
            } else if (event.button.button == SDL_BUTTON_RIGHT) {
                // A right release ends the drag whatever the focus, so a drag that began in the
                // world still ends if focus has moved.
                right_drag = false;
            }
            break;
        case SDL_MOUSEWHEEL:
            HandleWheel(event.wheel);
            break;
        case SDL_KEYDOWN:
            HandleKeyDown(event.key);
            break;
        case SDL_KEYUP:
            HandleKeyUp(event.key);
            break;
        default:
            break;
        }
    }
}

void Game::HandleWheel(const SDL_MouseWheelEvent& wheel) {
    double y = wheel.y;
    // The wheel's y is negated once for a flipped device and once more when the setting inverts
    // it, so the two together cancel out.
    if (wheel.direction == SDL_MOUSEWHEEL_FLIPPED) {
        y = -y;
    }
    if (settings.GetScrollInvert()) {
        y = -y;
    }
    std::int32_t mx = 0;
    std::int32_t my = 0;
    SDL_GetMouseState(&mx, &my);
    // The UI gets the first chance to scroll, at 0.05 per notch. If it scrolled, or the world
    // lacks focus, no zoom happens.
    if (ui.Scroll(mx, my, y * 0.05) || !IsWorldFocused()) {
        return;
    }
    zoom_wheel.AddNotches(y);
    // Notches build up in zoom_wheel and TakeSteps returns whole steps. Each pass moves steps one
    // closer to zero, so steps = -2 calls ZoomOut twice.
    for (std::int32_t steps = zoom_wheel.TakeSteps(); steps != 0; steps += steps > 0 ? -1 : 1) {
        if (steps > 0) {
            sim->ZoomIn();
        } else {
            sim->ZoomOut();
        }
    }
}

void Game::HandleKeyDown(const SDL_KeyboardEvent& key) {
    SDL_Keycode k = key.keysym.sym;
    // Backspace and paste act before the repeat check, so holding them repeats. Every key below
    // counts only its first press.
    if (k == SDLK_BACKSPACE || k == SDLK_KP_BACKSPACE) {
        ui.Backspace();
    }
    if (k == SDLK_v && (key.keysym.mod & KMOD_CTRL) != 0) {
        ui.PasteClipboard();
    }
    if (key.repeat != 0) {
        return;
    }
    if (is_left(k)) {
        // Opposite keys add opposite signs, so left and right held together sum to 0; HandleKeyUp
        // undoes each step.
        key_dir_x -= 1;
    } else if (is_right(k)) {
        key_dir_x += 1;
    } else if (is_down(k)) {
        key_dir_y -= 1;
    } else if (is_up(k)) {
        key_dir_y += 1;
    } else if (is_shift(k) && shift_held <= 1) {
        shift_held += 1;
    }
    if (k == SDLK_RETURN) {
        audio.SkipSong();
    }

    bool shift = shift_held > 0;
    // Escape and the Shift chords run before the focus check, so they also work over menus.
    // Shift+minus steps the scale up and Shift+equals steps it down, and each new level is saved
    // to settings.
    if (k == SDLK_ESCAPE) {
        EscapeCascade();
    } else if (shift && k == SDLK_MINUS) {
        ui.ScaleStepUp();
        settings.SetUiScalingStep(ui.GetScaleLevel());
    } else if (shift && k == SDLK_EQUALS) {
        ui.ScaleStepDown();
        settings.SetUiScalingStep(ui.GetScaleLevel());
    } else if (shift && k == SDLK_SLASH) {
        // The throw ends this game only after the development directories check out and have been
        // switched on.
        if (CheckDevDirs()) {
            SetUseDevDirs(true);
            throw ReloadDevDirs{};
        }
    } else if (shift && k == SDLK_8) {
        std::int32_t mx = 0;
        std::int32_t my = 0;
        SDL_GetMouseState(&mx, &my);
        ui.PrintHovered(mx, my);
    }

    // The keys below act on the world only, so without world focus nothing more happens.
    if (!IsWorldFocused()) {
        return;
    }
    switch (k) {
    case SDLK_SPACE:
        if (!pause_open) {
            sim->TogglePause(&ui);
        }
        break;
    case SDLK_MINUS:
        // Minus and equals zoom only without Shift, because with Shift they changed the UI scale
        // above.
        if (!shift) {
            sim->ZoomOut();
        }
        break;
    case SDLK_EQUALS:
        if (!shift) {
            sim->ZoomIn();
        }
        break;
    case SDLK_LEFTBRACKET:
        sim->RotateViewForward();
        break;
    case SDLK_RIGHTBRACKET:
        sim->RotateViewBackward();
        break;
    case SDLK_r:
        // Shift+R sets overlay 2 instead of reaching the tools; plain R and every other key go to
        // the tools with the Shift state.
        if (shift) {
            sim->SetOverlay(2);
        } else {
            tools->Key(k, shift);
        }
        break;
    default:
        tools->Key(k, shift);
        break;
    }
}

void Game::HandleKeyUp(const SDL_KeyboardEvent& key) {
    // Key ups count whatever the focus, so the sums return to 0 once every key is released.
    SDL_Keycode k = key.keysym.sym;
    if (is_left(k)) {
        key_dir_x += 1;
    } else if (is_right(k)) {
        key_dir_x -= 1;
    } else if (is_down(k)) {
        key_dir_y += 1;
    } else if (is_up(k)) {
        key_dir_y -= 1;
    } else if (is_shift(k) && shift_held > 0) {
        shift_held -= 1;
    }
}

// Each Escape closes only the first open item in this order. When none is open, the tools get the
// Escape, and only their kOpenPauseMenu outcome opens the pause menu.
void Game::EscapeCascade() {
    if (confirm_exit->IsOpen(ui)) {
        confirm_exit->Close();
    } else if (save_picker->IsOpen(ui)) {
        save_picker->Close(ui);
    } else if (load_picker->IsOpen(ui)) {
        load_picker->Close(ui);
    } else if (ui.IsShown("settings - panel")) {
        CloseSettingsPanel();
    } else if (server_browser->IsShown(ui)) {
        server_browser->Back(ui);
    } else if (ui.IsShown("pause menu - backdrop")) {
        ClosePauseMenu();
    } else if (tools->Escape() == ToolSet::EscapeOutcome::kOpenPauseMenu) {
        OpenPauseMenu();
    }
}
