/*
 * Builds the load picker over named UI nodes and feeds it clicks through a channel. Each button
 * and entry listener sends a LoadPickerMsg, and take_choice drains these in order, updating the
 * selection and the node highlights. open refreshes the shared SaveListView and clears the
 * selection. make_load_picker builds the main picker, copies its nodes under the hosting suffix,
 * and stores a second picker on the copy in a mutex-guarded static slot. hosting_load_picker hands
 * that slot out with its lock held.
 */
#include "core/menus/load_picker.h"

#include <utility>

#include "core/menus/screen.h"

namespace quarvane {

namespace {

// For example, ("back", " # for hosting") gives "load picker - back # for hosting".
std::string node_name(std::string_view role, std::string_view suffix) {
    std::string name = "load picker - ";
    name += role;
    name += suffix;
    return name;
}

struct HostingSlot {
    std::mutex mutex;
    std::optional<LoadPicker> picker;
};

HostingSlot& hosting_slot() {
    static HostingSlot slot;
    return slot;
}

} // namespace

LoadPicker::LoadPicker(UiState& ui, std::string save_dir, std::string_view suffix)
    : LoadPicker(ui, std::move(save_dir), ui.index_of(node_name("back", suffix)),
                 ui.index_of(node_name("entry proto", suffix)), ui.index_of(node_name("load button", suffix)),
                 ui.index_of(node_name("cancel button", suffix))) {}

LoadPicker::LoadPicker(UiState& ui, std::string save_dir, std::size_t back, std::size_t entry_proto,
                       std::size_t load_button, std::size_t cancel_button)
    : channel_(make_channel<LoadPickerMsg>()), save_dir_(std::move(save_dir)), list_(entry_proto),
      back_(back), load_button_(load_button) {
    // Only the two buttons are wired here; the list adds an entry's listener when it first makes
    // that entry's node.
    add_screen_listener(ui, load_button, channel_.first, LoadPickerMsg(LoadPickerMsg::Load{}));
    add_screen_listener(ui, cancel_button, channel_.first, LoadPickerMsg(LoadPickerMsg::Cancel{}));
}

void LoadPicker::open(UiState& ui) {
    ui.set_shown(back_, true);
    selection_.reset();
    const Sender<LoadPickerMsg>& sender = channel_.first;
    // Passing true deactivates every shown entry, matching the selection just cleared.
    list_.refresh(
        ui, save_dir_,
        [&](std::size_t i) { return screen_listener(sender.clone(), LoadPickerMsg(LoadPickerMsg::Pick{i})); },
        true);
}

std::optional<saves::SaveDirEntry> LoadPicker::take_choice(UiState& ui) {
    std::optional<saves::SaveDirEntry> chosen;
    drain_messages(channel_.second, [&](LoadPickerMsg message) {
        // Messages handled while the picker is hidden are dropped. Load and Cancel both hide it,
        // so the rest of a batch after a choice is ignored and one drain yields at most one save.
        if (!ui.is_shown(back_)) return;
        if (const auto* pick = std::get_if<LoadPickerMsg::Pick>(&message.value)) {
            // A click made before a reopening may name a position the shorter list no longer has.
            if (pick->position >= list_.size()) return;
            if (selection_) ui.set_active(list_.node(*selection_), false);
            selection_ = pick->position;
            ui.set_active(list_.node(pick->position), true);
        } else if (std::holds_alternative<LoadPickerMsg::Cancel>(message.value)) {
            ui.set_shown(back_, false);
        } else if (selection_) {
            chosen = list_.entries()[*selection_];
            ui.set_shown(back_, false);
        }
    });
    // This runs after every drain, even an empty one, so the button's state always follows the
    // selection.
    ui.set_active(load_button_, selection_.has_value());
    return chosen;
}

bool LoadPicker::is_open(const UiState& ui) const {
    return ui.is_shown(back_);
}

void LoadPicker::close(UiState& ui) {
    ui.set_shown(back_, false);
}

HostingLoadPicker hosting_load_picker() {
    HostingSlot& slot = hosting_slot();
    return HostingLoadPicker{std::unique_lock<std::mutex>(slot.mutex), slot.picker};
}

LoadPicker make_load_picker(UiState& ui, const std::string& save_dir) {
    LoadPicker main(ui, save_dir, "");
    // The hosting picker is built only after this copy exists, because its constructor looks up
    // the suffixed names.
    ui.instantiate(ui.index_of(node_name("back", "")), kForHostingSuffix);
    LoadPicker hosting(ui, save_dir, kForHostingSuffix);
    {
        HostingLoadPicker slot = hosting_load_picker();
        // Resetting first destroys the previous hosting picker before the new one is moved in; the
        // lock is released at the end of this block.
        slot.picker.reset();
        slot.picker.emplace(std::move(hosting));
    }
    return main;
}

} // namespace quarvane
