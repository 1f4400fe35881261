/*
 * Builds the UI node table from definitions and implements lookups, per-node operations, tree
 * queries and instantiation. Construction first adds every node in name order, then links parents
 * and tooltip targets by name, and only then files each node under its effective z, because z_of
 * needs the parent links. Each node's data lives at the same index in parallel vectors that
 * add_node grows together. Operations that may move a node go through node(), which marks cached
 * placements stale; the others reach nodes_ directly and keep them.
 */
#include "core/ui/ui_state.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/base/broken_invariant.h"
#include "core/ui/auto_stacker.h"
#include "core/ui/load_ui_defs.h"
#include "core/ui/simple_button.h"
#include "core/ui/ui_print.h"

namespace quarvane {

namespace {

// Returns the within name of either kind of definition; the variant has only these two
// alternatives, so the second get cannot miss.
const std::optional<std::string>& within_of(const NodeDef& def) {
    if (const auto* button = std::get_if<std::unique_ptr<SimpleButtonDef>>(&def)) return (*button)->within;
    return std::get<AutoStackerDef>(def).within;
}

} // namespace

UiState::UiState(const NodeDefMap& defs) : last_frame_(UiClock::now()) {
    // Indices follow the names' order, so a given set of definitions always gives the same tree.
    std::vector<const NodeDefMap::value_type*> entries;
    entries.reserve(defs.size());
    for (const auto& entry : defs)
        entries.push_back(&entry);
    std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return a->first < b->first; });

    for (const auto* entry : entries) {
        const auto& [name, def] = *entry;
        if (const auto* stacker = std::get_if<AutoStackerDef>(&def)) {
            // Registered before add_node, so the key equals the index the stacker is about to get.
            stackers_.try_emplace(nodes_.size());
            // A stacker's record has no parent and no tooltip target, z 0, and is shown.
            add_node(std::make_unique<AutoStacker>(stacker->behavior), name, TreeRecord{});
        } else {
            const SimpleButtonDef& button = *std::get<std::unique_ptr<SimpleButtonDef>>(def);
            // A button starts at its definition's z and is shown only if start_enabled is set.
            add_node(std::make_unique<SimpleButton>(button, queue_, images_, texts_), name,
                     TreeRecord{std::nullopt, std::nullopt, button.z, button.start_enabled});
        }
    }
    // This pass can name any node because all of them exist now; entries[i] is node i, since both
    // passes follow the sorted order.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const NodeDef& def = entries[i]->second;
        if (const auto& within = within_of(def)) link_within(i, *within);
        const auto* button = std::get_if<std::unique_ptr<SimpleButtonDef>>(&def);
        if (button == nullptr || !(*button)->tooltip_of) continue;
        const std::string& target = *(*button)->tooltip_of;
        // A missing tooltip target is reported, and the node stays an ordinary node with no
        // target.
        if (auto j = lookup(target))
            tree_[i].tooltip_target = *j;
        else
            ui_print_line(fmt::format("'{}': tooltip_of = '{}' which does not exist", names_[i], target));
    }
    // Filed only after every parent link exists, because z_of sums z up the parents; for example,
    // z 1 under a parent at z 2 is filed at 3.
    for (std::size_t i = 0; i < nodes_.size(); ++i)
        z_order_[z_of(i)].push_back(i);
}

// Builds from whatever definitions loaded; the loader reports the errors.
std::unique_ptr<UiState> UiState::load(std::string directory) {
    const UiDefs defs = load_ui_defs_and_report(std::move(directory));
    return std::make_unique<UiState>(defs.nodes);
}

// Grows every per-node vector by one, so the new index is valid in all of them; callers set tree
// links and z-order afterwards.
void UiState::add_node(std::unique_ptr<UiNode> node, std::string name, TreeRecord record) {
    const std::size_t index = nodes_.size();
    nodes_.push_back(std::move(node));
    tree_.push_back(record);
    children_.emplace_back();
    placements_.emplace_back();
    placement_epochs_.push_back(0);
    culled_.push_back(false);
    names_.push_back(std::move(name));
    // A name already present is repointed, so a repeated name, such as a reused instantiate
    // suffix, resolves to the newest node.
    name_index_.insert_or_assign(names_.back(), index);
}

void UiState::link_within(std::size_t index, std::string_view within) {
    const auto parent = lookup(within);
    if (!parent) {
        ui_print_line(fmt::format("'{}': within = '{}' which does not exist", names_[index], within));
        return;
    }
    // Every link made so far is acyclic, so this walk ends; it meets `index` only if the new link
    // would close a cycle.
    for (std::optional<std::size_t> up = parent; up; up = tree_[*up].parent) {
        if (*up == index) {
            ui_print_line(fmt::format("'{}': within = '{}' would make a cycle", names_[index], within));
            return;
        }
    }
    tree_[index].parent = *parent;
    // Links are made in ascending index order, so each list of children stays sorted.
    children_[*parent].push_back(index);
    add_to_stacker(index);
}

void UiState::add_to_stacker(std::size_t index) {
    const auto parent = tree_[index].parent;
    // A top-level node, or one whose parent is not a stacker, joins no stacker list.
    if (!parent) return;
    auto it = stackers_.find(*parent);
    if (it == stackers_.end()) return;
    // Filed under the ordering the child reports at this moment.
    it->second.children[nodes_[index]->ordering()].push_back(index);
    stacker_order_stale_ = true;
}

// ---- lookup

std::optional<std::size_t> UiState::lookup(std::string_view name) const {
    auto it = name_index_.find(name);
    if (it == name_index_.end()) {
#ifdef QUARVANE_RECORD_MISSED_LOOKUPS
        // Recording is capped and deduplicated by a linear search, so a harness sees each missed
        // name once.
        if (missed_lookups_.size() < kMissedLookupLimit &&
            std::find(missed_lookups_.begin(), missed_lookups_.end(), name) == missed_lookups_.end())
            missed_lookups_.emplace_back(name);
#endif
        return std::nullopt;
    }
    return it->second;
}

std::optional<std::size_t> UiState::find(std::string_view name) const {
    auto found = lookup(name);
    // A hit returns at once, and so does a miss of a name that was already reported.
    if (found || reported_misses_.contains(name)) return found;
    if (reported_misses_.size() < kReportedMissLimit) {
        ui_print_line(fmt::format("Can't find node named '{}'", name));
        // Misses past the limit are not stored, so the map stops growing and one summary line
        // stands for all of them.
        reported_misses_.emplace(name, true);
    } else if (!misses_beyond_limit_) {
        ui_print_line("More nodes can't be found; their names are not printed");
        misses_beyond_limit_ = true;
    }
    return found;
}

std::size_t UiState::index_of(std::string_view name) const {
    auto found = lookup(name);
    if (!found) broken_invariant("no entry found for key");
    return *found;
}

void UiState::check(std::size_t index) const {
    if (index >= nodes_.size())
        broken_invariant(fmt::format("UI node index {} out of range ({} nodes)", index, nodes_.size()));
}

const std::string& UiState::name(std::size_t index) const {
    check(index);
    return names_[index];
}

UiNode& UiState::node(std::size_t index) {
    check(index);
    // Handing out a mutable node lets the caller move it, so every cached placement is
    // invalidated.
    placements_stale();
    return *nodes_[index];
}

const UiNode& UiState::node(std::size_t index) const {
    check(index);
    return *nodes_[index];
}

const TreeRecord& UiState::tree(std::size_t index) const {
    check(index);
    return tree_[index];
}

const std::vector<std::size_t>& UiState::children(std::size_t index) const {
    check(index);
    return children_[index];
}

// ---- per-node operations

void UiState::set_active(std::size_t index, bool active) {
    node(index).set_active(active);
}

bool UiState::is_active(std::size_t index) const {
    return node(index).is_active();
}

// Colours, highlights, typing, texts, images and listeners leave every node where it is, so they keep
// the placements found.

void UiState::set_text_color(std::size_t index, draw::Color color) {
    check(index);
    nodes_[index]->set_text_color(color);
}

void UiState::set_tutorial_highlight(std::size_t index, bool on) {
    check(index);
    nodes_[index]->set_tutorial_highlight(on);
}

void UiState::set_typing(std::size_t index, bool on) {
    check(index);
    nodes_[index]->set_typing(on);
}

const std::optional<std::string>& UiState::text(std::size_t index) const {
    return node(index).text();
}

void UiState::set_text(std::size_t index, std::optional<std::string_view> text) {
    check(index);
    // Any selection of the node's whole text ends here, even when the new text equals the old one.
    if (selected_typing_ == index) selected_typing_.reset();
    nodes_[index]->set_text(text, queue_, texts_);
}

void UiState::set_image(std::size_t index, std::optional<std::string_view> path) {
    check(index);
    nodes_[index]->set_default_image(path, queue_, images_);
}

void UiState::set_frac_width(std::size_t index, double frac) {
    node(index).set_frac_width(frac);
}

void UiState::set_shown(std::size_t index, bool shown) {
    check(index);
    // Placements do not read the shown flag; a stacker skips hidden children at its next layout
    // and marks placements stale if one of them moved.
    tree_[index].shown = shown;
}

void UiState::add_click_listener(std::size_t index, ClickListener listener) {
    check(index);
    nodes_[index]->add_click_listener(std::move(listener));
}

NodeHider UiState::hider(std::size_t index) const {
    check(index);
    // The handle sends to this state's hide channel; the index is checked once, here, when the
    // handle is made.
    return NodeHider(hide_.first, index);
}

void UiState::apply_hide_requests() {
    // Drains every pending request; an index beyond the table is dropped.
    while (auto index = hide_.second.try_recv()) {
        if (*index < tree_.size()) tree_[*index].shown = false;
    }
}

// ---- tree queries

bool UiState::is_shown(std::size_t index) const {
    check(index);
    for (std::optional<std::size_t> at = index; at; at = tree_[*at].parent) {
        const TreeRecord& t = tree_[*at];
        if (!t.shown) return false;
        // A tooltip on the path hides itself and everything below it unless its target is the
        // hovered node and that target is not active.
        if (t.tooltip_target && (hovered_ != t.tooltip_target || nodes_[*t.tooltip_target]->is_active()))
            return false;
    }
    return true;
}

std::int32_t UiState::z_of(std::size_t index) const {
    check(index);
    std::int64_t z = 0;
    for (std::optional<std::size_t> at = index; at; at = tree_[*at].parent)
        z = std::clamp<std::int64_t>(z + tree_[*at].z, INT32_MIN, INT32_MAX);
    return static_cast<std::int32_t>(z);
}

// ---- instantiation

std::size_t UiState::instantiate(std::size_t prototype, std::string_view suffix,
                                 std::optional<std::size_t> new_parent,
                                 const std::vector<std::pair<std::size_t, std::size_t>>& copied) {
    check(prototype);
    // Depth first, children in index order, as a recursion would copy them; each frame carries the
    // copies of its own ancestors.
    struct Frame {
        std::size_t prototype;
        std::optional<std::size_t> new_parent;
        std::vector<std::pair<std::size_t, std::size_t>> copied;
    };
    std::vector<Frame> stack;
    stack.push_back({prototype, new_parent, copied});
    std::optional<std::size_t> first;
    while (!stack.empty()) {
        Frame frame = std::move(stack.back());
        stack.pop_back();
        const std::size_t p = frame.prototype;
        const std::size_t n = nodes_.size();
        const bool p_is_stacker = stackers_.contains(p);
        // The copy starts with the prototype's whole tree record: its parent, tooltip target, z
        // and shown flag.
        add_node(nodes_[p]->clone(texts_), names_[p] + std::string(suffix), tree_[p]);
        z_order_[z_of(n)].push_back(n);
        // A copied stacker gets an empty entry, which its copied children then fill through
        // add_to_stacker.
        if (p_is_stacker) {
            stackers_.try_emplace(n);
            stacker_order_stale_ = true;
        }
        // Only the first frame carries the caller's new_parent; every deeper frame names the copy
        // of its parent.
        if (frame.new_parent) tree_[n].parent = frame.new_parent;
        // Each copy has the highest index so far, so each children list stays in index order.
        if (const auto parent = tree_[n].parent) children_[*parent].push_back(n);
        add_to_stacker(n);
        // Only a target found among the copied ancestors or the caller's pairs is remapped; a
        // tooltip aimed at a sibling or an outside node keeps its original target. For example,
        // when A is copied as A', a tooltip child of A targeting A ends up targeting A'.
        if (const auto target = tree_[n].tooltip_target) {
            for (const auto& [old_index, new_index] : frame.copied)
                if (old_index == *target) tree_[n].tooltip_target = new_index;
        }
        // The first frame is the prototype's own copy, and that is the index returned.
        if (!first) first = n;

        // Each child frame gets its own copy of this list, holding this node's ancestors and the
        // node itself but never its siblings.
        frame.copied.emplace_back(p, n);
        const std::vector<std::size_t>& children = children_[p];
        // Pushed in reverse, so the children pop in index order.
        for (auto child = children.rbegin(); child != children.rend(); ++child)
            stack.push_back({*child, n, frame.copied});
    }
    return *first;
}

} // namespace quarvane
