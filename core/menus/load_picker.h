#pragma once

// The menu in which the player picks a saved game to load. It lists the save directory, lets one
// entry be selected and hands the chosen save over once. The host screen's copy of the menu lives in
// a process-wide slot (`hosting_load_picker`), on the same nodes named with " # for hosting".

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/base/channel.h"
#include "core/base/variant_alternative.h"
#include "core/menus/save_list_view.h"
#include "core/saves/listing.h"
#include "core/ui/ui_state.h"

namespace quarvane {

// What the picker's buttons and entries send.
struct LoadPickerMsg {
    struct Load {
        friend bool operator==(const Load&, const Load&) = default;
    };
    struct Cancel {
        friend bool operator==(const Cancel&, const Cancel&) = default;
    };
    struct Pick {
        std::size_t position = 0;
        friend bool operator==(const Pick&, const Pick&) = default;
    };

    std::variant<Load, Cancel, Pick> value;

    template <AlternativeOf<decltype(value)> V>
    LoadPickerMsg(V v) : value(std::move(v)) {}
    friend bool operator==(const LoadPickerMsg&, const LoadPickerMsg&) = default;
};

// The suffix of the host screen's copy of the picker's nodes.
inline constexpr std::string_view kForHostingSuffix = " # for hosting";

class LoadPicker {
public:
    // Looks up "load picker - back", "- entry proto", "- load button" and "- cancel button", each
    // followed by `suffix`, strictly (a missing one is a broken invariant), and wires the two buttons.
    LoadPicker(UiState& ui, std::string save_dir, std::string_view suffix);

    // Shows the picker with no selection over the save directory's current listing.
    void open(UiState& ui);
    // Handles the clicks since the last call, in order; the save chosen with the load button, once.
    std::optional<saves::SaveDirEntry> take_choice(UiState& ui);
    bool is_open(const UiState& ui) const;
    void close(UiState& ui);

    const std::vector<saves::SaveDirEntry>& entries() const { return list_.entries(); }
    std::optional<std::size_t> selection() const { return selection_; }

private:
    LoadPicker(UiState& ui, std::string save_dir, std::size_t back, std::size_t entry_proto,
               std::size_t load_button, std::size_t cancel_button);

    std::pair<Sender<LoadPickerMsg>, Receiver<LoadPickerMsg>> channel_;
    std::string save_dir_;
    SaveListView list_;
    std::optional<std::size_t> selection_;
    std::size_t back_;
    std::size_t load_button_;
};

// The host screen's picker and the lock that guards it; empty until the first main picker is made.
struct HostingLoadPicker {
    std::unique_lock<std::mutex> lock;
    std::optional<LoadPicker>& picker;
};
HostingLoadPicker hosting_load_picker();

// The main picker (empty suffix). It also copies the picker's nodes under " # for hosting" and puts a
// picker on the copies into the hosting slot, replacing the one there.
LoadPicker make_load_picker(UiState& ui, const std::string& save_dir);

} // namespace quarvane
