/*
 * Wraps the core's save picker, made over the per-user directory; open and poll pass the running
 * game's handle so the core does the saving.
 */
#include "shell/save_picker_handle.h"

#include "shell/sdl_dirs.h"

SavePickerHandle::SavePickerHandle(UI2& ui) : handle_(save_picker_new(ui.State(), PrefDirPath().c_str())) {}

SavePickerHandle::~SavePickerHandle() {
    save_picker_free(handle_);
}

void SavePickerHandle::Open(UI2& ui, GameControl* game) {
    save_picker_open(handle_, ui.State(), game);
}

void SavePickerHandle::Poll(UI2& ui, GameControl* game) {
    // Returns nothing; the picker's step is driven each frame with the game handle.
    save_picker_step(handle_, ui.State(), game);
}

bool SavePickerHandle::IsOpen(UI2& ui) const {
    return save_picker_is_open(handle_, ui.State());
}

void SavePickerHandle::Close(UI2& ui) {
    save_picker_close(handle_, ui.State());
}
