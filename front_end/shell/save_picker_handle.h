#pragma once

#include "quarvane/flat/pickers.h"
#include "ui/ui2.h"

// The menu that saves the running game under a name, over the per-user directory. The game is the
// running game's core handle; saving happens inside the core.
class SavePickerHandle {
public:
    explicit SavePickerHandle(UI2& ui);
    ~SavePickerHandle();
    SavePickerHandle(const SavePickerHandle&) = delete;
    SavePickerHandle& operator=(const SavePickerHandle&) = delete;

    // Lists the saves and shows the menu.
    void Open(UI2& ui, GameControl* game);
    // Every frame.
    void Poll(UI2& ui, GameControl* game);
    bool IsOpen(UI2& ui) const;
    void Close(UI2& ui);

private:
    SavePicker* handle_;
};
