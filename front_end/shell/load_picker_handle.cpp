/*
 * Wraps the core's load picker, made over the per-user directory, and copies each chosen path out
 * of the core's memory.
 */
#include "shell/load_picker_handle.h"

#include "shell/sdl_dirs.h"

LoadPickerHandle::LoadPickerHandle(UI2& ui) : handle_(load_picker_new(ui.State(), PrefDirPath().c_str())) {}

LoadPickerHandle::~LoadPickerHandle() {
    load_picker_free(handle_);
}

void LoadPickerHandle::Open(UI2& ui) {
    load_picker_open(handle_, ui.State());
}

bool LoadPickerHandle::Poll(UI2& ui, std::string& path) {
    char* chosen = load_picker_poll(handle_, ui.State());
    if (chosen == nullptr) return false;
    // The core's string is copied into `path` and then released with the pickers' free function.
    path = chosen;
    pickers_free_c_string(chosen);
    return true;
}

bool LoadPickerHandle::IsOpen(UI2& ui) const {
    return load_picker_is_open(handle_, ui.State());
}

void LoadPickerHandle::Close(UI2& ui) {
    load_picker_close(handle_, ui.State());
}
