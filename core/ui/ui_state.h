#pragma once

// The core's whole user interface: a flat table of nodes built once from the UI definitions and
// addressed by index inside the core and by name from the front end. It owns the node tree, the name
// index, the z-order of drawing and hit-testing, the stackers, the hovered node, the hide requests, the
// click history, the UI's Zoom and the draw queue with its image registry and text store. Main thread
// only, except that NodeHider handles may hide nodes from any thread.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/base/channel.h"
#include "core/base/draw/draw_queue.h"
#include "core/base/draw/image_registry.h"
#include "core/base/draw/pixel_rect.h"
#include "core/base/draw/string_key.h"
#include "core/base/draw/text_store.h"
#include "core/base/draw/zoom.h"
#include "core/ui/ui_defs.h"
#include "core/ui/ui_node.h"

namespace quarvane {

using UiClock = std::chrono::steady_clock;

// Where a node hangs in the tree; tree[i] belongs to node i.
struct TreeRecord {
    std::optional<std::size_t> parent;         // none: directly on the screen
    std::optional<std::size_t> tooltip_target; // shown only while this node is hovered and not active
    std::int32_t z = 0;                        // relative to the parent
    bool shown = true;
};

// Hides one node from any thread; the request takes effect at the UI's next draw, click or hit test.
class NodeHider {
public:
    NodeHider(Sender<std::size_t> requests, std::size_t index)
        : requests_(std::move(requests)), index_(index) {}
    // Does nothing once the UI is gone.
    void hide() const { (void)requests_.send(index_); }

private:
    Sender<std::size_t> requests_;
    std::size_t index_;
};

class UiState {
public:
    // Builds the tree from definitions. Nodes get their indices in ascending order of their names.
    // Names that point at no node (within, tooltip_of) and within links that would close a cycle are
    // reported on standard output and leave the node at the top level.
    explicit UiState(const NodeDefMap& defs);
    // Reads the definition directory (reporting its errors) and builds the tree from what loaded.
    static std::unique_ptr<UiState> load(std::string directory);

    UiState(const UiState&) = delete;
    UiState& operator=(const UiState&) = delete;

    // ---- lookup
    // The node named `name`, or nothing. The first miss of a name prints "Can't find node named '<name>'";
    // screens ask every frame, so later misses of it stay quiet (at most kReportedMissLimit names are
    // told, then one line says the rest are not).
    std::optional<std::size_t> find(std::string_view name) const;
    static constexpr std::size_t kReportedMissLimit = 1024;
    // The same without the message.
    std::optional<std::size_t> lookup(std::string_view name) const;
    // Strict lookup for the core's own screens: a missing name is a broken invariant
    // ("no entry found for key").
    std::size_t index_of(std::string_view name) const;
    // Test builds (QUARVANE_RECORD_MISSED_LOOKUPS) record every name a lookup did not find, each once,
    // oldest first and at most kMissedLookupLimit of them, so a harness can assert that none was
    // missed; other builds leave the list empty.
    const std::vector<std::string>& missed_lookups() const { return missed_lookups_; }
    static constexpr std::size_t kMissedLookupLimit = 256;
    const std::string& name(std::size_t index) const;
    std::size_t node_count() const { return nodes_.size(); }
    // The node itself; a change made through it may move it, so the placements are found again.
    UiNode& node(std::size_t index);
    const UiNode& node(std::size_t index) const;
    const TreeRecord& tree(std::size_t index) const;
    // The nodes directly within `index`, in index order.
    const std::vector<std::size_t>& children(std::size_t index) const;

    // ---- per-node operations (an index out of range is a broken invariant)
    void set_active(std::size_t index, bool active);
    bool is_active(std::size_t index) const;
    void set_text_color(std::size_t index, draw::Color color);
    void set_tutorial_highlight(std::size_t index, bool on);
    void set_typing(std::size_t index, bool on);
    const std::optional<std::string>& text(std::size_t index) const;
    void set_text(std::size_t index, std::optional<std::string_view> text);
    // Sets or removes the default style's image.
    void set_image(std::size_t index, std::optional<std::string_view> path);
    void set_frac_width(std::size_t index, double frac);
    void set_shown(std::size_t index, bool shown);
    void add_click_listener(std::size_t index, ClickListener listener);
    NodeHider hider(std::size_t index) const;

    // Its own shown flag and every ancestor's are set, and every tooltip on the way has its target
    // hovered and not active.
    bool is_shown(std::size_t index) const;
    // Its own z plus its parent's effective z (saturated to 32 bits).
    std::int32_t z_of(std::size_t index) const;
    // The pixel rectangle from the positions of the last stacker layout.
    draw::PixelRect node_rect(std::size_t index) const;

    // Copies node `prototype` and everything within it; the copies are named with `suffix` appended.
    // The copy keeps the prototype's parent unless `new_parent` is given; `copied` maps already copied
    // ancestors to their copies, so a tooltip inside its target points at the target's copy.
    std::size_t instantiate(std::size_t prototype, std::string_view suffix,
                            std::optional<std::size_t> new_parent = std::nullopt,
                            const std::vector<std::pair<std::size_t, std::size_t>>& copied = {});

    // ---- per frame
    // Sets the screen and the automatic shrink of the scale, then draws.
    void resize_and_draw(std::int32_t width, std::int32_t height, UiClock::time_point now = UiClock::now());
    // Draws every shown node in z-order into the draw queue. A node none of whose drawing would meet its
    // clip is left out, with the clip it would have set.
    void draw(UiClock::time_point now = UiClock::now());
    // Whether the last draw() left the node out for lying wholly outside its clip (false for a node it
    // did not reach for another reason: hidden, or clipped away entirely).
    bool culled_at_last_draw(std::size_t index) const;
    // Positions the children of every stacker, outer stackers before the ones within them.
    void layout_stackers();

    // ---- input
    // The topmost shown node that blocks clicks, contains the point and whose clip contains it.
    std::optional<std::size_t> hit_test(std::int32_t x, std::int32_t y);
    // Moves the hover; whether a node is under the point.
    bool hover(std::int32_t x, std::int32_t y);
    // Runs the hit node's listeners and records the click; whether a node took it.
    bool click(std::int32_t x, std::int32_t y);
    // The oldest clicked node's name; names holding a NUL byte are skipped.
    std::optional<std::string> pop_clicked_name();
    // Scrolls the topmost shown scrollable node under the point, whatever covers it.
    bool scroll(std::int32_t x, std::int32_t y, double amount);
    // The first shown typing node in index order takes the text or loses its last character.
    // A selected node's whole text is replaced by the next typed text, or cleared by the next backspace.
    void type_text(std::string_view text);
    void backspace();
    // Selects the whole text of a typing node, as a field does when it opens with a proposed text: the
    // player's first key replaces it instead of adding to it. Setting the node's text ends the
    // selection.
    void select_typed_text(std::size_t index);
    bool typed_text_selected(std::size_t index) const { return selected_typing_ == index; }
    bool any_typing() const;
    void print_hovered(std::int32_t x, std::int32_t y);
    bool node_overflows_screen(std::size_t index);
    // Left and right pixel edges at the last layout.
    std::pair<std::int32_t, std::int32_t> node_x_range(std::size_t index) const;

    // A typed text never grows past this many bytes: the renderer could not make it a texture.
    static constexpr std::size_t kMaxTypedBytes = 1024;

    // ---- parts
    draw::Zoom& zoom() { return zoom_; }
    const draw::Zoom& zoom() const { return zoom_; }
    float scale() const { return static_cast<float>(zoom_.scale()); }
    draw::DrawQueue& draw_queue() { return queue_; }
    draw::ImageRegistry& images() { return images_; }
    draw::TextStore& texts() { return texts_; }
    const draw::PixelRect& screen() const { return screen_; }
    std::optional<std::size_t> hovered() const { return hovered_; }
    double pulse_phase() const { return phase_; }

private:
    // A node's rectangle and the region it may draw in (none: clipped away entirely).
    struct Placement {
        draw::PixelRect rect;
        std::optional<draw::PixelRect> clip;
    };
    struct StackerEntry {
        std::map<std::int32_t, std::vector<std::size_t>> children; // by ordering, then in order added
    };

    void add_node(std::unique_ptr<UiNode> node, std::string name, TreeRecord record);
    void link_within(std::size_t index, std::string_view within);
    void add_to_stacker(std::size_t index);
    void check(std::size_t index) const;
    void apply_hide_requests();
    // The node's placement, found once after each change that may move nodes and reused until the next.
    const Placement& placement(std::size_t index) const;
    // Something a placement depends on changed.
    void placements_stale() const { ++placement_epoch_; }
    // Fills `chain_` with the node and its ancestors, root last.
    void collect_chain(std::size_t index) const;
    std::optional<std::size_t> typing_node() const;

    std::optional<std::size_t> hovered_;
    // Hide requests: NodeHider handles hold clones of the sender.
    std::pair<Sender<std::size_t>, Receiver<std::size_t>> hide_ = make_channel<std::size_t>();
    std::vector<std::unique_ptr<UiNode>> nodes_;
    std::vector<std::string> names_;
    std::vector<TreeRecord> tree_;
    std::vector<std::vector<std::size_t>> children_; // by parent, in index order
    draw::ImageRegistry images_;
    draw::TextStore texts_;
    draw::DrawQueue queue_;
    std::deque<std::size_t> clicks_;
    draw::StringKeyMap<std::size_t> name_index_;
    std::map<std::int32_t, std::vector<std::size_t>> z_order_;
    std::unordered_map<std::size_t, StackerEntry> stackers_;
    std::vector<std::size_t> stacker_order_; // outer stackers first
    bool stacker_order_stale_ = true;
    draw::PixelRect screen_;
    draw::Zoom zoom_{1.0, 1.1, -30, 30};
    UiClock::time_point last_frame_;
    double phase_ = 0.0;
    std::optional<std::pair<std::int32_t, std::int32_t>> last_size_;
    std::int8_t last_auto_level_ = 0;
    mutable std::vector<std::size_t> chain_; // scratch for walks up the tree
    // Placements with the epoch they were found in; valid while it is the current one and the screen
    // and scale are those they were found for.
    mutable std::vector<Placement> placements_;
    mutable std::vector<std::uint64_t> placement_epochs_;
    mutable std::uint64_t placement_epoch_ = 1;
    mutable draw::PixelRect placed_screen_;
    mutable float placed_scale_ = 0.0f;
    std::vector<bool> culled_; // by the last draw
    mutable std::vector<std::string> missed_lookups_;
    mutable draw::StringKeyMap<bool> reported_misses_; // names whose miss find() has printed
    mutable bool misses_beyond_limit_ = false;
    std::optional<std::size_t> selected_typing_; // the node whose whole text is selected
};

} // namespace quarvane
