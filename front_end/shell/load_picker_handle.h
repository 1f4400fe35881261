#pragma once

#include <string>

#include "quarvane/flat/pickers.h"
#include "ui/ui2.h"

// The menu that picks a save to load, over the per-user directory.
class LoadPickerHandle {
public:
    explicit LoadPickerHandle(UI2& ui);
    ~LoadPickerHandle();
    LoadPickerHandle(const LoadPickerHandle&) = delete;
    LoadPickerHandle& operator=(const LoadPickerHandle&) = delete;

    // Lists the saves and shows the menu.
    void Open(UI2& ui);
    // True, with the chosen save's path in `path`, once per chosen save; otherwise false and `path`
    // is left as it was.
    bool Poll(UI2& ui, std::string& path);
    bool IsOpen(UI2& ui) const;
    void Close(UI2& ui);

private:
    LoadPicker* handle_;
};
