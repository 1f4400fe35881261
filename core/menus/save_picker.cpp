#include "core/menus/save_picker.h"

#include <filesystem>
#include <utility>

#include "core/menus/screen.h"
#include "core/saves/listing.h"

namespace quarvane {

namespace {

std::size_t save_node(const UiState& ui, std::string_view role) {
    std::string name = "save picker - ";
    name += role;
    return ui.index_of(name);
}

} // namespace

SavePicker::SavePicker(UiState& ui, std::string save_dir)
    : SavePicker(ui, std::move(save_dir), save_node(ui, "back"), save_node(ui, "entry proto"),
                 save_node(ui, "save button"), save_node(ui, "cancel button"), save_node(ui, "typing")) {}

SavePicker::SavePicker(UiState& ui, std::string save_dir, std::size_t back, std::size_t entry_proto,
                       std::size_t save_button, std::size_t cancel_button, std::size_t typing)
    : channel_(make_channel<SavePickerMsg>()), save_dir_(std::move(save_dir)), list_(entry_proto),
      back_(back), save_button_(save_button), typing_(typing) {
    add_screen_listener(ui, save_button, channel_.first, SavePickerMsg(SavePickerMsg::Save{}));
    add_screen_listener(ui, cancel_button, channel_.first, SavePickerMsg(SavePickerMsg::Cancel{}));
}

void SavePicker::open(UiState& ui, std::optional<std::string_view> current_save_path) {
    ui.set_shown(back_, true);
    ui.set_text(typing_, std::nullopt);
    const Sender<SavePickerMsg>& sender = channel_.first;
    // The entries' active states are left to the next step's match.
    list_.refresh(
        ui, save_dir_,
        [&](std::size_t i) { return screen_listener(sender.clone(), SavePickerMsg(SavePickerMsg::Pick{i})); },
        false);
    match_stale_ = true;
    if (!current_save_path) return;
    const std::filesystem::path current(*current_save_path);
    for (const saves::SaveDirEntry& entry : list_.entries()) {
        if (entry.path == current) {
            propose_name(ui, entry.display_name);
            return;
        }
    }
}

void SavePicker::step(UiState& ui, SaveGameAction& game) {
    drain_messages(channel_.second, [&](SavePickerMsg message) {
        if (!ui.is_shown(back_)) return;
        if (const auto* pick = std::get_if<SavePickerMsg::Pick>(&message.value)) {
            // A click made before a reopening may name a position the shorter list no longer has.
            if (pick->position < list_.size()) propose_name(ui, list_.entries()[pick->position].display_name);
        } else if (std::holds_alternative<SavePickerMsg::Cancel>(message.value)) {
            ui.set_shown(back_, false);
        } else {
            save(ui, game);
        }
    });
    match_typed_name(ui);
    // A proposed name shows selected (the field's active look) until the player types.
    ui.set_active(typing_, ui.typed_text_selected(typing_));
}

void SavePicker::propose_name(UiState& ui, std::string_view name) {
    ui.set_text(typing_, name);
    ui.select_typed_text(typing_);
}

void SavePicker::save(UiState& ui, SaveGameAction& game) {
    const std::optional<std::string>& typed = ui.text(typing_);
    if (!typed || typed->empty()) return;
    // Copied: saving may not hold on to the node's text.
    const std::string name = *typed;
    const bool requested =
        saves::save_under_name(save_dir_, name, [&](std::string path, saves::RecentSaveRecord record) {
            game.save_game(std::move(path), std::move(record));
        });
    // A refused name saved nothing: the picker stays open so that the player can change it.
    if (requested) ui.set_shown(back_, false);
}

void SavePicker::match_typed_name(UiState& ui) {
    const std::optional<std::string>& typed = ui.text(typing_);
    const std::string_view name = typed ? std::string_view(*typed) : std::string_view();
    if (match_stale_ || name != matched_name_) {
        matched_name_.assign(name);
        match_ = list_.find_last(saves::save_name_key(name));
        match_stale_ = false;
    }
    if (selection_) ui.set_active(list_.node(*selection_), false);
    selection_ = match_;
    if (match_) ui.set_active(list_.node(*match_), true);
    // Set every frame, open or not; an unchanged text costs nothing.
    ui.set_active(save_button_, match_.has_value());
    ui.set_text(save_button_, match_ ? kOverwriteLabel : kCreateLabel);
}

bool SavePicker::is_open(const UiState& ui) const {
    return ui.is_shown(back_);
}

void SavePicker::close(UiState& ui) {
    ui.set_shown(back_, false);
}

} // namespace quarvane
