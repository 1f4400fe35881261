#pragma once

// What the click listeners of the server browser and of the host-a-game screen send. Each listener
// sends one fixed event; the screen's tick acts on them in the order of the clicks.

#include <cstddef>
#include <variant>

namespace quarvane::online_menus {

struct BrowserEvent {
    struct ConnectClicked {};
    struct EntrySelected {
        std::size_t entry = 0;
    };
    struct ReportAbuseClicked {
        std::size_t entry = 0;
    };
    struct ReportSendClicked {};
    struct ReportCloseClicked {};
    struct TokenButtonClicked {};
    struct TokenCloseClicked {};
    struct TokenCopyClicked {};
    // Sent by the copy-label thread a while after a copy.
    struct CopyLabelReset {};
    struct PasswordCloseClicked {};
    struct PasswordContinueClicked {};

    using Variant = std::variant<ConnectClicked, EntrySelected, ReportAbuseClicked, ReportSendClicked,
                                 ReportCloseClicked, TokenButtonClicked, TokenCloseClicked, TokenCopyClicked,
                                 CopyLabelReset, PasswordCloseClicked, PasswordContinueClicked>;
    Variant value;
};

struct HostEvent {
    struct CloseClicked {};
    struct PasswordCheckboxClicked {};
    struct UnauthCheckboxClicked {};
    struct FieldSelected {
        std::size_t position = 0;
    };
    struct GoClicked {};
    struct LoadNameClicked {};
    struct LoadClearClicked {};

    using Variant = std::variant<CloseClicked, PasswordCheckboxClicked, UnauthCheckboxClicked, FieldSelected,
                                 GoClicked, LoadNameClicked, LoadClearClicked>;
    Variant value;
};

} // namespace quarvane::online_menus
