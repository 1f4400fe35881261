#pragma once

#include <memory>

#include "quarvane/flat/menus.h"
#include "ui/ui2.h"

// The newer-version notice. Only the first call of Create in a process can make one, so only the
// first game of a run asks the store.
class UpdatePanelHandle {
public:
    // Null on every call after the first, and when the core shows no notice for this copy.
    static std::unique_ptr<UpdatePanelHandle> Create(UI2& ui);
    ~UpdatePanelHandle();
    UpdatePanelHandle(const UpdatePanelHandle&) = delete;
    UpdatePanelHandle& operator=(const UpdatePanelHandle&) = delete;

    // Every frame.
    void Poll(UI2& ui);

private:
    explicit UpdatePanelHandle(UpdatePanel* handle) : handle_(handle) {}

    UpdatePanel* handle_; // never null
};
