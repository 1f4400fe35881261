#pragma once

// What the load and save pickers share: the sorted listing of the save directory and the entry nodes
// that show it. Entry node i shows entry i; nodes are instanced from the entry prototype the first
// time a list is that long ("index 0", "index 1", ...) and then reused, so a node keeps the one
// listener it got when it was made.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/saves/listing.h"
#include "core/ui/ui_node.h"
#include "core/ui/ui_state.h"

namespace quarvane {

class SaveListView {
public:
    explicit SaveListView(std::size_t entry_proto) : entry_proto_(entry_proto) {}

    // Lists `save_dir` recursively, sorts it by save name and shows it: each entry's node gets its
    // display name and is shown (made active = false when `deactivate`); nodes past the list's end are
    // hidden. `pick_listener(i)` makes the listener of a newly instanced node i.
    void refresh(UiState& ui, const std::string& save_dir,
                 const std::function<ClickListener(std::size_t)>& pick_listener, bool deactivate);

    const std::vector<saves::SaveDirEntry>& entries() const { return entries_; }
    std::size_t size() const { return entries_.size(); }
    // The node showing entry `position` (which must be listed).
    std::size_t node(std::size_t position) const;

    // The last listed entry whose name equals the name with key `key` in the save-name order, found by
    // bisection; allocates nothing.
    std::optional<std::size_t> find_last(std::u16string_view key) const;

private:
    std::size_t entry_proto_;
    std::vector<saves::SaveDirEntry> entries_;
    std::vector<std::u16string> keys_; // keys_[i] is entries_[i]'s save-name key
    std::vector<std::size_t> nodes_;
};

} // namespace quarvane
