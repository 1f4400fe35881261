/*
 * Implements a UI node that draws a rectangle with fill, border, image and text, taking each
 * property from the hovered, active or default style. The constructor registers images and interns
 * the text through the draw queue; a text change releases the old slot and interns the new text,
 * and clone holds the slot once more for the copy. Click listeners that return true are dropped
 * after they run. A pulsing tutorial highlight is drawn around the rectangle and widens the area
 * tested against the clip.
 */
#include "core/ui/simple_button.h"

#include <utility>

#include "core/base/broken_invariant.h"
#include "core/ui/ui_print.h"

namespace quarvane {

using draw::PixelRect;

namespace {

ButtonStyle make_style(const StyleDef& def, draw::DrawQueue& queue, draw::ImageRegistry& images) {
    ButtonStyle s;
    // Only a style with an image path gets an image. Without one the style has no image, and
    // resolve falls through to another style.
    if (def.image_path) s.image = images.get_or_load(queue, *def.image_path);
    s.area = def.area;
    s.fill = def.fill_color;
    s.border = def.border_color;
    s.tint = def.image_tint;
    return s;
}

// `r` scaled about its centre by `factor`, in 32-bit floats, each field truncated.
PixelRect scaled_about_centre(const PixelRect& r, float factor) {
    const float w = static_cast<float>(r.width);
    const float h = static_cast<float>(r.height);
    const float cx = static_cast<float>(r.x) + w * 0.5f;
    const float cy = static_cast<float>(r.y) + h * 0.5f;
    const float sw = w * factor;
    const float sh = h * factor;
    // For example, a 100×100 rectangle at 0,0 scaled by 1.15 has centre 50 and size 115, so x =
    // trunc(-7.5) = -7.
    return {draw::trunc_i32(cx - sw * 0.5f), draw::trunc_i32(sw), draw::trunc_i32(cy - sh * 0.5f),
            draw::trunc_i32(sh)};
}

} // namespace

SimpleButton::SimpleButton(const SimpleButtonDef& def, draw::DrawQueue& queue, draw::ImageRegistry& images,
                           draw::TextStore& texts)
    : text_align_(def.text_align), icon_y_align_(def.icon_y_align), text_color_(def.text_color),
      ordering_(def.ordering), clip_contents_(def.clip_contents), active_(def.start_active),
      typing_(def.typable), allow_clicks_thru_(def.allow_clicks_thru) {
    // The indices follow the kDefault, kActive, kHovered enum, which resolve relies on.
    styles_[kDefault] = make_style(def.default_style, queue, images);
    styles_[kActive] = make_style(def.while_active, queue, images);
    styles_[kHovered] = make_style(def.while_hovered, queue, images);
    if (def.text) {
        text_slot_ = texts.intern(queue, *def.text);
        text_ = def.text;
    }
}

template <class T>
const std::optional<T>& SimpleButton::resolve(std::optional<T> ButtonStyle::*field) const {
    // Hover wins over active. A button that is both hovered and active, but has no hovered fill,
    // uses the active fill.
    if (hovered_ && (styles_[kHovered].*field)) return styles_[kHovered].*field;
    if (active_ && (styles_[kActive].*field)) return styles_[kActive].*field;
    return styles_[kDefault].*field;
}

std::unique_ptr<UiNode> SimpleButton::clone(draw::TextStore& texts) const {
    // Uses the private default constructor, so nothing is registered again and the copy uses the
    // same image indices.
    std::unique_ptr<SimpleButton> copy(new SimpleButton());
    for (int i = 0; i < 3; ++i)
        copy->styles_[i] = styles_[i];
    copy->text_ = text_;
    if (text_slot_) {
        // The copy refers to the same slot, so the slot is held once more on its behalf.
        texts.hold(*text_slot_);
        copy->text_slot_ = text_slot_;
    }
    copy->text_align_ = text_align_;
    copy->icon_y_align_ = icon_y_align_;
    copy->text_color_ = text_color_;
    copy->ordering_ = ordering_;
    copy->clip_contents_ = clip_contents_;
    copy->hovered_ = hovered_;
    copy->active_ = active_;
    copy->typing_ = typing_;
    copy->allow_clicks_thru_ = allow_clicks_thru_;
    // Click listeners and the tutorial highlight are not copied; the clone starts without them.
    return copy;
}

bool SimpleButton::set_stack_position(const FracPx& from) {
    bool changed = false;
    // Every style that has an area gets the new start, so switching styles does not move the
    // button. The result reports whether any of them changed.
    for (auto& s : styles_) {
        if (!s.area) continue;
        FracPx& at = s.area->y_axis.from;
        changed = changed || at.frac != from.frac || at.px != from.px;
        at = from;
    }
    return changed;
}

FracPx SimpleButton::stack_height() const {
    const auto& a = resolve(&ButtonStyle::area);
    // Reports the height of the style currently resolved, so a hover can change a stacker's layout
    // when styles differ in height.
    return a ? a->y_axis.dist : FracPx{};
}

std::optional<SymRect> SimpleButton::area() const {
    return resolve(&ButtonStyle::area);
}

namespace {

// The tutorial highlight: a fill that grows with the pulse and an outline that shrinks with it.
float highlight_fill_factor(float pulse) {
    return 1.0f + 0.15f * pulse;
}

float highlight_outline_factor(float pulse) {
    return 1.3f - 0.15f * pulse;
}

} // namespace

bool SimpleButton::reaches(const PixelRect& rect, float pulse, const PixelRect& clip) const {
    // The plain rectangle is tested first. The scaled rectangles matter only while highlighted:
    // pulse 0 scales by 1.0 and 1.3, pulse 1 by 1.15 and 1.15.
    if (draw::intersect(rect, clip)) return true;
    if (!tutorial_highlight_) return false;
    return draw::intersect(scaled_about_centre(rect, highlight_fill_factor(pulse)), clip) ||
           draw::intersect(scaled_about_centre(rect, highlight_outline_factor(pulse)), clip);
}

void SimpleButton::draw(draw::DrawQueue& queue, const PixelRect& rect, float pulse) const {
    if (tutorial_highlight_) {
        // Pushed before the fill, so the button is drawn over its own highlight.
        queue.push(
            draw::FillRect{scaled_about_centre(rect, highlight_fill_factor(pulse)), {255, 127, 0, 127}});
        queue.push(draw::DrawRectOutline{scaled_about_centre(rect, highlight_outline_factor(pulse)),
                                         {255, 255, 0, 255}});
    }
    // A fully transparent fill or border is skipped rather than queued.
    if (const auto& fill = resolve(&ButtonStyle::fill); fill && fill->a != 0)
        queue.push(draw::FillRect{rect, *fill});
    if (const auto& border = resolve(&ButtonStyle::border); border && border->a != 0)
        queue.push(draw::DrawRectOutline{rect, *border});
    if (const auto& image = resolve(&ButtonStyle::image))
        queue.push(
            draw::DrawImage{rect, *image, resolve(&ButtonStyle::tint).value_or(draw::kWhite), icon_y_align_});
    if (text_slot_) queue.push(draw::DrawText{rect, *text_slot_, text_color_, text_align_});
}

void SimpleButton::set_text(std::optional<std::string_view> text, draw::DrawQueue& queue,
                            draw::TextStore& texts) {
    // Screens set their texts every frame; only a real change may cost a texture.
    if (text.has_value() == text_.has_value() && (!text || *text == *text_)) return;
    if (text_slot_) texts.release(queue, *text_slot_);
    text_slot_.reset();
    if (text) text_slot_ = texts.intern(queue, *text);
    if (text)
        text_.emplace(*text);
    else
        text_.reset();
}

void SimpleButton::set_default_image(std::optional<std::string_view> path, draw::DrawQueue& queue,
                                     draw::ImageRegistry& images) {
    if (path)
        styles_[kDefault].image = images.get_or_load(queue, *path);
    else
        styles_[kDefault].image.reset();
}

void SimpleButton::add_click_listener(ClickListener listener) {
    listeners_.push_back(std::move(listener));
}

void SimpleButton::exec_click_listeners() {
    // A listener may add listeners to this very node; they land after the ones that stay.
    std::vector<ClickListener> running = std::move(listeners_);
    listeners_.clear();
    std::vector<ClickListener> kept;
    for (auto& listener : running)
        if (!listener()) kept.push_back(std::move(listener));
    for (auto& added : listeners_)
        kept.push_back(std::move(added));
    listeners_ = std::move(kept);
}

double& SimpleButton::scroll_amount_mut() {
    ui_print_line("SimpleButton doesn't support scroll amount application");
    // Reached only if a caller asks a button for its scroll amount even though is_scrollable
    // returns false.
    broken_invariant("internal error: entered unreachable code");
}

void SimpleButton::set_frac_width(double frac) {
    // Only the width fraction changes; the pixel part of the width and every style's start stay as
    // they were.
    for (auto& s : styles_)
        if (s.area) s.area->x_axis.dist.frac = static_cast<float>(frac);
}

} // namespace quarvane
