#pragma once

// An invisible container: it positions the nodes within it as a column every frame (the UI state keeps
// its children) and, for VerticalScroll, scrolls them. It has no rectangle of its own, is never hit and
// answers most operations with a line saying it does not support them.

#include "core/ui/ui_node.h"

namespace quarvane {

class AutoStacker final : public UiNode {
public:
    explicit AutoStacker(StackerBehavior behavior);

    StackerBehavior behavior() const { return behavior_; }

    std::unique_ptr<UiNode> clone(draw::TextStore& texts) const override;
    bool set_stack_position(const FracPx&) override { return false; }
    FracPx stack_height() const override { return {}; }
    std::optional<SymRect> area() const override { return std::nullopt; }
    bool clips_contents() const override { return false; }
    void draw(draw::DrawQueue&, const draw::PixelRect&, float) const override {}
    bool reaches(const draw::PixelRect& rect, float, const draw::PixelRect& clip) const override {
        return draw::intersect(rect, clip).has_value();
    }
    bool blocks_clicks() const override { return false; }
    void set_hovered(bool) override {}
    void set_text(std::optional<std::string_view> text, draw::DrawQueue& queue,
                  draw::TextStore& texts) override;
    const std::optional<std::string>& text() const override;
    void set_default_image(std::optional<std::string_view> path, draw::DrawQueue& queue,
                           draw::ImageRegistry& images) override;
    void set_active(bool active) override;
    bool is_active() const override;
    void set_text_color(draw::Color color) override;
    std::int32_t ordering() const override { return 0; }
    void add_click_listener(ClickListener listener) override;
    void exec_click_listeners() override;
    bool is_scrollable() const override { return scrollable_; }
    double& scroll_amount_mut() override { return scroll_; }
    bool is_typing() const override { return false; }
    void set_frac_width(double frac) override;
    void set_tutorial_highlight(bool on) override;
    void set_typing(bool on) override;

private:
    StackerBehavior behavior_;
    double scroll_ = 0.0; // in heights of the stacker
    bool scrollable_;
};

} // namespace quarvane
