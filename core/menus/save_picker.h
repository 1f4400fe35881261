#pragma once

// The menu in which the player saves the running game under a name. It lists the saves already there,
// has one typing field, a save button and a cancel button. Every frame the typed name is matched
// against the listing: a match highlights that save and the button reads "Overwrite", otherwise
// "Create".

#include <cstddef>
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

// What the picker needs of the running game.
class SaveGameAction {
public:
    virtual ~SaveGameAction() = default;
    // Snapshots the world and queues it to be written at `path`; returns without waiting. `record` is
    // recorded as the most recent save once the file is written, and not at all when it is not.
    virtual void save_game(std::string path, saves::RecentSaveRecord record) = 0;
};

// What the picker's buttons and entries send.
struct SavePickerMsg {
    struct Save {
        friend bool operator==(const Save&, const Save&) = default;
    };
    struct Cancel {
        friend bool operator==(const Cancel&, const Cancel&) = default;
    };
    struct Pick {
        std::size_t position = 0;
        friend bool operator==(const Pick&, const Pick&) = default;
    };

    std::variant<Save, Cancel, Pick> value;

    template <AlternativeOf<decltype(value)> V>
    SavePickerMsg(V v) : value(std::move(v)) {}
    friend bool operator==(const SavePickerMsg&, const SavePickerMsg&) = default;
};

inline constexpr std::string_view kOverwriteLabel = "Overwrite";
inline constexpr std::string_view kCreateLabel = "Create";

class SavePicker {
public:
    // Looks up "save picker - back", "- entry proto", "- save button", "- cancel button" and
    // "- typing" strictly (a missing one is a broken invariant) and wires the two buttons.
    SavePicker(UiState& ui, std::string save_dir);

    // Shows the picker with an empty name over the save directory's current listing; when the game's
    // current save (`current_save_path`) is listed, its name is typed in, selected, so that typing
    // replaces it (picking an entry does the same with the entry's name).
    void open(UiState& ui, std::optional<std::string_view> current_save_path);
    // Once per frame: handles the clicks since the last call in order, saving through `game`, then
    // matches the typed name. With the typed name and the listing unchanged since the last call it
    // allocates nothing.
    void step(UiState& ui, SaveGameAction& game);
    bool is_open(const UiState& ui) const;
    void close(UiState& ui);

    const std::vector<saves::SaveDirEntry>& entries() const { return list_.entries(); }
    std::optional<std::size_t> selection() const { return selection_; }

private:
    SavePicker(UiState& ui, std::string save_dir, std::size_t back, std::size_t entry_proto,
               std::size_t save_button, std::size_t cancel_button, std::size_t typing);

    void save(UiState& ui, SaveGameAction& game);
    // Types in a name the player did not type, selected: the first key typed replaces it.
    void propose_name(UiState& ui, std::string_view name);
    void match_typed_name(UiState& ui);

    std::pair<Sender<SavePickerMsg>, Receiver<SavePickerMsg>> channel_;
    std::string save_dir_;
    SaveListView list_;
    std::optional<std::size_t> selection_;
    std::size_t back_;
    std::size_t save_button_;
    std::size_t typing_;
    // The last match: the name it was made for, and whether the listing changed since.
    std::string matched_name_;
    std::optional<std::size_t> match_;
    bool match_stale_ = true;
};

} // namespace quarvane
