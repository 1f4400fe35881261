/*
 * Keeps the sorted save-directory listing together with its save-name keys and a pool of entry
 * nodes that only grows. refresh rebuilds the listing and shows it, filling keys_ through the sort
 * call. find_last searches keys_ to find a matching entry.
 */
#include "core/menus/save_list_view.h"

#include <fmt/format.h>

#include "core/base/broken_invariant.h"

namespace quarvane {

void SaveListView::refresh(UiState& ui, const std::string& save_dir,
                           const std::function<ClickListener(std::size_t)>& pick_listener, bool deactivate) {
    std::vector<saves::SaveDirEntry> listed;
    saves::list_save_dir(save_dir, listed, std::string());
    saves::sort_save_listing(listed, keys_);
    entries_ = std::move(listed);

    for (std::size_t i = 0; i < entries_.size(); ++i) {
        // Nodes are appended one at a time in order, so a missing node is always the next index;
        // with 3 nodes and 5 entries, "index 3" and "index 4" are made.
        if (i == nodes_.size()) {
            const std::size_t made = ui.instantiate(entry_proto_, fmt::format("index {}", i));
            nodes_.push_back(made);
            ui.add_click_listener(made, pick_listener(i));
        }
        const std::size_t n = nodes_[i];
        ui.set_text(n, entries_[i].display_name);
        ui.set_shown(n, true);
        if (deactivate) ui.set_active(n, false);
    }
    // Surplus nodes are hidden, never destroyed, so a later longer list reuses them.
    for (std::size_t i = entries_.size(); i < nodes_.size(); ++i)
        ui.set_shown(nodes_[i], false);
}

std::size_t SaveListView::node(std::size_t position) const {
    if (position >= nodes_.size()) broken_invariant(fmt::format("no entry node at position {}", position));
    return nodes_[position];
}

std::optional<std::size_t> SaveListView::find_last(std::u16string_view key) const {
    // Halve [lo, hi) towards the first key above `key`; the entry just before it is the last that is
    // not above it.
    std::size_t lo = 0;
    std::size_t hi = keys_.size();
    // This is an upper-bound search; with keys a, b, b, c and key b, lo ends at 3 and entry 2 is
    // returned.
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (saves::compare_save_name_keys(keys_[mid], key) <= 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    // lo is 0 when the list is empty or every key is above `key`; otherwise the key just before lo
    // must equal `key` exactly.
    if (lo == 0 || saves::compare_save_name_keys(keys_[lo - 1], key) != 0) return std::nullopt;
    return lo - 1;
}

} // namespace quarvane
