/*
 * Wraps the core's confirm-exit dialog and keeps the requested exit mode on this side, so a
 * confirming poll can return it.
 */
#include "shell/confirm_exit_handle.h"

ConfirmExitHandle::ConfirmExitHandle(UI2& ui) : handle_(confirm_exit_new(ui.State())), ui_(ui.State()) {}

ConfirmExitHandle::~ConfirmExitHandle() {
    confirm_exit_free(handle_);
}

void ConfirmExitHandle::Open(UI2& ui, std::int32_t mode) {
    mode_ = mode;
    confirm_exit_open(handle_, ui.State());
}

std::int32_t ConfirmExitHandle::Poll(UI2& ui) {
    // A poll result of 1 means confirmed; every other result becomes 0.
    return confirm_exit_poll(handle_, ui.State()) == 1 ? mode_ : 0;
}

bool ConfirmExitHandle::IsOpen(UI2& ui) const {
    return confirm_exit_is_open(handle_, ui.State());
}

void ConfirmExitHandle::Close() {
    confirm_exit_close(handle_, ui_);
}
