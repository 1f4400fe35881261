// Pointer, wheel and typing input of the UI state.
#include <fmt/format.h>

#include "core/base/json/error.h"
#include "core/ui/ui_print.h"
#include "core/ui/ui_state.h"

namespace quarvane {

namespace {

// A byte of the form 10xxxxxx is a UTF-8 continuation byte, which never starts a character, so a
// cut placed before one would split a character.
bool is_continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The longest prefix of `text` of at most `limit` bytes that ends at a character boundary.
std::string_view whole_characters(std::string_view text, std::size_t limit) {
    // Index `limit` is the first byte that would be dropped, so stepping back while it is a
    // continuation byte lands the cut on the start of a character. Example: "aé" is the bytes a,
    // C3, A9; with limit 2, text[2] is A9, so the cut moves to 1 and only "a" is kept. A limit of
    // 0 gives an empty view.
    if (text.size() <= limit) return text;
    std::size_t cut = limit;
    while (cut > 0 && is_continuation(text[cut]))
        --cut;
    return text.substr(0, cut);
}

} // namespace

// Hide requests and stacker layout are brought up to date first so placements are current. Layers
// are walked from the last z key to the first, and within a layer the first listed node wins. A
// node is hit only if it blocks clicks, is shown, has a clip, and the point lies in both its rect
// and its clip, so a node without a clip is never hit.
std::optional<std::size_t> UiState::hit_test(std::int32_t x, std::int32_t y) {
    apply_hide_requests();
    layout_stackers();
    for (auto z = z_order_.rbegin(); z != z_order_.rend(); ++z) {
        for (std::size_t index : z->second) {
            if (!nodes_[index]->blocks_clicks() || !is_shown(index)) continue;
            const Placement& p = placement(index);
            if (p.clip && draw::contains(p.rect, x, y) && draw::contains(*p.clip, x, y)) return index;
        }
    }
    return std::nullopt;
}

bool UiState::hover(std::int32_t x, std::int32_t y) {
    const auto hit = hit_test(x, y);
    // When the hovered node is unchanged, nothing is restyled and placements are not marked stale.
    if (hit == hovered_) return hit.has_value();
    if (hovered_) nodes_[*hovered_]->set_hovered(false);
    if (hit) nodes_[*hit]->set_hovered(true);
    hovered_ = hit;
    placements_stale(); // a hovered style may have an area of its own
    return hit.has_value();
}

// The hit node's listeners run first, and only then is its index queued for pop_clicked_name, so a
// listener never sees its own click in the queue.
bool UiState::click(std::int32_t x, std::int32_t y) {
    apply_hide_requests();
    const auto hit = hit_test(x, y);
    if (!hit) return false;
    // The node object stays where it is even if a listener adds nodes to the table.
    nodes_[*hit]->exec_click_listeners();
    placements_stale(); // a listener may change anything
    clicks_.push_back(*hit);
    return true;
}

// Clicks are drained oldest first. An entry whose name contains a NUL character is dropped and the
// next one is tried. The name is read when the click is popped, not when it was made.
std::optional<std::string> UiState::pop_clicked_name() {
    while (!clicks_.empty()) {
        const std::size_t index = clicks_.front();
        clicks_.pop_front();
        if (names_[index].find('\0') == std::string::npos) return names_[index];
    }
    return std::nullopt;
}

// Among shown scrollable nodes whose rect holds the point, the one with the highest z wins. On
// equal z the lowest index wins, because only a strictly greater z replaces the best so far.
bool UiState::scroll(std::int32_t x, std::int32_t y, double amount) {
    std::optional<std::size_t> best;
    std::int32_t best_z = 0;
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
        if (!nodes_[i]->is_scrollable() || !is_shown(i)) continue;
        if (!draw::contains(node_rect(i), x, y)) continue;
        const std::int32_t z = z_of(i);
        if (!best || z > best_z) {
            best = i;
            best_z = z;
        }
    }
    if (!best) return false;
    // Not limited here: the next layout clamps it to the content.
    nodes_[*best]->scroll_amount_mut() += amount;
    placements_stale();
    return true;
}

// The first shown typing node by index is the one that receives text and backspace.
std::optional<std::size_t> UiState::typing_node() const {
    for (std::size_t i = 0; i < nodes_.size(); ++i)
        if (nodes_[i]->is_typing() && is_shown(i)) return i;
    return std::nullopt;
}

bool UiState::any_typing() const {
    return typing_node().has_value();
}

// When this node's text is selected, typing starts from an empty string, so the selection is
// replaced. The new text is appended only up to kMaxTypedBytes in total, cut at a character
// boundary, and an empty result clears the text to nullopt.
void UiState::type_text(std::string_view text) {
    const auto index = typing_node();
    if (!index) return;
    // A selected text is replaced by what is typed.
    const std::string current =
        selected_typing_ == *index ? std::string() : nodes_[*index]->text().value_or(std::string());
    std::string next = current;
    // The size check keeps the subtraction from wrapping when the text is already at or past the
    // limit.
    if (current.size() < kMaxTypedBytes) next += whole_characters(text, kMaxTypedBytes - current.size());
    set_text(*index, next.empty() ? std::nullopt : std::optional<std::string_view>(next));
}

// With this node's text selected, the whole text is cleared. Otherwise the cut starts at the last
// byte and steps back over continuation bytes to that character's lead byte. Example: "aé" (3
// bytes) gives cut 2, which is A9, then 1, which is the lead byte C3, so "a" is kept. A cut
// reaching 0 clears the text to nullopt rather than leaving an empty string.
void UiState::backspace() {
    const auto index = typing_node();
    if (!index) return;
    const auto& current = nodes_[*index]->text();
    if (!current) return;
    if (selected_typing_ == *index) {
        set_text(*index, std::nullopt);
        return;
    }
    std::size_t cut = current->empty() ? 0 : current->size() - 1;
    while (cut > 0 && is_continuation((*current)[cut]))
        --cut;
    if (cut == 0) {
        set_text(*index, std::nullopt);
        return;
    }
    const std::string shorter = current->substr(0, cut);
    set_text(*index, shorter);
}

// From here on, the next typed text replaces this node's text and backspace clears it.
void UiState::select_typed_text(std::size_t index) {
    check(index);
    selected_typing_ = index;
}

void UiState::print_hovered(std::int32_t x, std::int32_t y) {
    hover(x, y);
    ui_print_line(hovered_
                      ? fmt::format("Hovered element: Some({})", json::msg::debug_quoted(names_[*hovered_]))
                      : std::string("Hovered element: None"));
}

// Layout runs first. A rect whose right or bottom edge equals the screen size still fits; any
// negative x or y counts as overflowing.
bool UiState::node_overflows_screen(std::size_t index) {
    check(index);
    layout_stackers();
    const draw::PixelRect r = node_rect(index);
    return !(r.x >= 0 && r.y >= 0 && r.right() <= screen_.width && r.bottom() <= screen_.height);
}

std::pair<std::int32_t, std::int32_t> UiState::node_x_range(std::size_t index) const {
    const draw::PixelRect r = node_rect(index);
    // The right edge is saturated into the 32-bit range.
    return {r.x, draw::saturate_i32(r.right())};
}

} // namespace quarvane
