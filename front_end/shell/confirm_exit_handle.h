#pragma once

#include <cstdint>

#include "quarvane/flat/menus.h"
#include "ui/ui2.h"

// The dialog that asks before leaving a running game. Which exit was asked for (1: to the main menu,
// 2: to the desktop) stays here; the core only reports the player's answer.
class ConfirmExitHandle {
public:
    explicit ConfirmExitHandle(UI2& ui);
    ~ConfirmExitHandle();
    ConfirmExitHandle(const ConfirmExitHandle&) = delete;
    ConfirmExitHandle& operator=(const ConfirmExitHandle&) = delete;

    void Open(UI2& ui, std::int32_t mode);
    // The mode of the last opening once the player has confirmed it; 0 on every other frame.
    std::int32_t Poll(UI2& ui);
    bool IsOpen(UI2& ui) const;
    // Cancels: the next poll closes the dialog.
    void Close();

private:
    ConfirmExit* handle_;
    UiState* ui_; // the UI the dialog was made in, for the cancel that takes none
    std::int32_t mode_ = 0;
};
