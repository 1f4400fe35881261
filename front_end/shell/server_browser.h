#pragma once

#include <cstdint>
#include <string>

#include "quarvane/flat/multiplayer_menus.h"
#include "ui/ui2.h"

// The multiplayer menus, from the login to the join or host command, over the per-user directory.
class ServerBrowser {
public:
    ServerBrowser(UI2& ui, bool use_dev_infra);
    ~ServerBrowser();
    ServerBrowser(const ServerBrowser&) = delete;
    ServerBrowser& operator=(const ServerBrowser&) = delete;

    void Show(UI2& ui);
    bool IsShown(UI2& ui) const;
    // One frame. True when the player chose to join or host: `text` holds the listing's UUID (kind 0),
    // the typed address (kind 1) or the host configuration's JSON (kind 2). Otherwise false and both are
    // left as they were.
    bool Step(UI2& ui, bool use_dev_infra, std::string& text, std::int32_t& kind);
    // The Escape key.
    void Back(UI2& ui);

private:
    ServerBrowserState* handle_;
};
