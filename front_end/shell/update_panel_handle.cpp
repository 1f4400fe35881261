/*
 * Makes at most one update notice per process, guarded by an atomic flag.
 */
#include "shell/update_panel_handle.h"

#include <atomic>

#include "shell/sdl_dirs.h"

namespace {
std::atomic<bool> panel_requested{false};
}

std::unique_ptr<UpdatePanelHandle> UpdatePanelHandle::Create(UI2& ui) {
    // exchange returns the old value, so only the first call sees false; a null panel still uses
    // up that one chance.
    if (panel_requested.exchange(true)) return nullptr;
    UpdatePanel* panel = update_panel_new(ui.State(), BasePath().c_str());
    if (panel == nullptr) return nullptr;
    return std::unique_ptr<UpdatePanelHandle>(new UpdatePanelHandle(panel));
}

UpdatePanelHandle::~UpdatePanelHandle() {
    update_panel_free(handle_);
}

void UpdatePanelHandle::Poll(UI2& ui) {
    update_panel_poll(handle_, ui.State());
}
