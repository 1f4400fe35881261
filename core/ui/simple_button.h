#pragma once

// The one visible node kind: a rectangle with fill, border, image and text in up to three styles
// (default, while active, while hovered), which also serves as panel, label, icon and text field.

#include <optional>
#include <string>
#include <vector>

#include "core/ui/ui_node.h"

namespace quarvane {

struct ButtonStyle {
    std::optional<std::uint64_t> image; // an index of the image registry
    std::optional<SymRect> area;
    std::optional<draw::Color> fill;
    std::optional<draw::Color> border;
    std::optional<draw::Color> tint;
};

class SimpleButton final : public UiNode {
public:
    // Registers the styles' images (queueing LoadImage for new ones) and interns the text.
    SimpleButton(const SimpleButtonDef& def, draw::DrawQueue& queue, draw::ImageRegistry& images,
                 draw::TextStore& texts);

    std::unique_ptr<UiNode> clone(draw::TextStore& texts) const override;
    bool set_stack_position(const FracPx& from) override;
    FracPx stack_height() const override;
    std::optional<SymRect> area() const override;
    bool clips_contents() const override { return clip_contents_; }
    // In order: the tutorial highlight's pulse, fill, border, image, text.
    void draw(draw::DrawQueue& queue, const draw::PixelRect& rect, float pulse) const override;
    // The highlight's pulse reaches beyond the rectangle.
    bool reaches(const draw::PixelRect& rect, float pulse, const draw::PixelRect& clip) const override;
    bool blocks_clicks() const override { return !allow_clicks_thru_; }
    void set_hovered(bool hovered) override { hovered_ = hovered; }
    void set_text(std::optional<std::string_view> text, draw::DrawQueue& queue,
                  draw::TextStore& texts) override;
    const std::optional<std::string>& text() const override { return text_; }
    void set_default_image(std::optional<std::string_view> path, draw::DrawQueue& queue,
                           draw::ImageRegistry& images) override;
    void set_active(bool active) override { active_ = active; }
    bool is_active() const override { return active_; }
    void set_text_color(draw::Color color) override { text_color_ = color; }
    std::int32_t ordering() const override { return ordering_; }
    void add_click_listener(ClickListener listener) override;
    void exec_click_listeners() override;
    bool is_scrollable() const override { return false; }
    double& scroll_amount_mut() override;
    bool is_typing() const override { return typing_; }
    void set_frac_width(double frac) override;
    void set_tutorial_highlight(bool on) override { tutorial_highlight_ = on; }
    void set_typing(bool on) override { typing_ = on; }

    bool is_hovered() const { return hovered_; }
    bool has_tutorial_highlight() const { return tutorial_highlight_; }
    std::optional<std::uint64_t> text_slot() const { return text_slot_; }
    draw::Color text_color() const { return text_color_; }

private:
    SimpleButton() = default;

    // Per property: while_hovered's when hovered and present there, else while_active's when active and
    // present there, else the default's.
    template <class T>
    const std::optional<T>& resolve(std::optional<T> ButtonStyle::*field) const;

    enum { kDefault, kActive, kHovered };
    ButtonStyle styles_[3];
    std::optional<std::uint64_t> text_slot_;
    std::vector<ClickListener> listeners_;
    std::optional<std::string> text_;
    draw::XFrom text_align_ = draw::XFrom::center;
    draw::YFrom icon_y_align_ = draw::YFrom::bottom;
    draw::Color text_color_;
    std::int32_t ordering_ = 0;
    bool clip_contents_ = false;
    bool hovered_ = false;
    bool active_ = false;
    bool typing_ = false;
    bool tutorial_highlight_ = false;
    bool allow_clicks_thru_ = false;
};

} // namespace quarvane
