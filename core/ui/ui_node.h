#pragma once

// One entry of the UI's node table. Two kinds answer these operations: SimpleButton, the one visible
// kind (panel, label, icon, text field), and AutoStacker, an invisible container that stacks the nodes
// within it. An operation a kind does not support prints one line and changes nothing.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/draw/color.h"
#include "core/base/draw/draw_queue.h"
#include "core/base/draw/image_registry.h"
#include "core/base/draw/text_store.h"
#include "core/ui/ui_defs.h"

namespace quarvane {

// Runs on a click; answering true removes the listener after that call.
using ClickListener = std::move_only_function<bool()>;

class UiNode {
public:
    virtual ~UiNode() = default;

    // A copy without click listeners and without tutorial highlight; a text is shared, not rendered again.
    virtual std::unique_ptr<UiNode> clone(draw::TextStore& texts) const = 0;
    // Stacking: a stacker writes its children's vertical start and reads their heights. Answers whether
    // the node's area changed.
    virtual bool set_stack_position(const FracPx& from) = 0;
    virtual FracPx stack_height() const = 0;
    // The rectangle relative to the parent in the current state; none takes the parent's.
    virtual std::optional<SymRect> area() const = 0;
    virtual bool clips_contents() const = 0;
    virtual void draw(draw::DrawQueue& queue, const draw::PixelRect& rect, float pulse) const = 0;
    // Whether any rectangle draw() would queue for `rect` and `pulse` meets `clip`; a node that does not
    // is left undrawn, which the queue would otherwise do command by command.
    virtual bool reaches(const draw::PixelRect& rect, float pulse, const draw::PixelRect& clip) const = 0;
    virtual bool blocks_clicks() const = 0;
    virtual void set_hovered(bool hovered) = 0;
    // Setting the text the node already shows changes nothing.
    virtual void set_text(std::optional<std::string_view> text, draw::DrawQueue& queue,
                          draw::TextStore& texts) = 0;
    virtual const std::optional<std::string>& text() const = 0;
    virtual void set_default_image(std::optional<std::string_view> path, draw::DrawQueue& queue,
                                   draw::ImageRegistry& images) = 0;
    virtual void set_active(bool active) = 0;
    virtual bool is_active() const = 0;
    virtual void set_text_color(draw::Color color) = 0;
    virtual std::int32_t ordering() const = 0;
    virtual void add_click_listener(ClickListener listener) = 0;
    virtual void exec_click_listeners() = 0;
    virtual bool is_scrollable() const = 0;
    // The scroll amount in stacker heights; only scrollable nodes have one (a broken invariant otherwise).
    virtual double& scroll_amount_mut() = 0;
    virtual bool is_typing() const = 0;
    virtual void set_frac_width(double frac) = 0;
    virtual void set_tutorial_highlight(bool on) = 0;
    virtual void set_typing(bool on) = 0;
};

} // namespace quarvane
