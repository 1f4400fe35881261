#include "core/ui/ui_defs.h"

#include <array>

#include "core/base/ron/parser.h"

namespace quarvane {
namespace {

using ron::Parser;
using ron::RecordShape;

constexpr std::array<std::string_view, 3> kXFrom{"left", "center", "right"};
constexpr std::array<std::string_view, 3> kYFrom{"top", "center", "bottom"};
constexpr std::array<std::string_view, 4> kStackerBehavior{
    "SimpleDown", "FillDownToScreenThenExtendUpWithInterval", "FillUpToScreenThenExtendDownWithInterval",
    "VerticalScroll"};
constexpr std::array<std::string_view, 2> kNodeDef{"SimpleButton", "AutoStacker"};

constexpr std::array<std::string_view, 2> kFracPxFields{"frac", "px"};
constexpr std::array<std::string_view, 2> kFpDimFields{"from", "dist"};
constexpr std::array<std::string_view, 2> kSymRectFields{"x_axis", "y_axis"};
constexpr std::array<std::string_view, 5> kStyleDefFields{"area", "fill_color", "border_color", "image_path",
                                                          "image_tint"};
constexpr std::array<std::string_view, 16> kSimpleButtonFields{
    "start_enabled",    "start_active", "within",       "ordering",      "z",
    "tooltip_of",       "default",      "while_active", "while_hovered", "text",
    "text_align",       "text_color",   "icon_y_align", "clip_contents", "typable",
    "allow_clicks_thru"};
constexpr std::array<std::string_view, 2> kAutoStackerFields{"within", "behavior"};

constexpr RecordShape kFracPx{"FracPx", kFracPxFields, 0b11, false};
constexpr RecordShape kFpDim{"FpDim", kFpDimFields, 0b11, false};
constexpr RecordShape kSymRect{"SymRect", kSymRectFields, 0b11, false};
constexpr RecordShape kStyleDef{"StyleDef", kStyleDefFields, 0, false};
constexpr RecordShape kSimpleButtonDef{"SimpleButtonDef", kSimpleButtonFields, 0, false};
constexpr RecordShape kAutoStackerDef{"AutoStackerDef", kAutoStackerFields, 0, true};

template <class Enum, std::size_t N>
bool read_unit_enum(Parser& p, std::string_view name, const std::array<std::string_view, N>& variants,
                    Enum& out) {
    std::size_t index = 0;
    if (!p.read_variant_name(name, variants, index)) return false;
    out = static_cast<Enum>(index);
    return true;
}

bool read_color(Parser& p, Color& c) {
    std::uint8_t* parts[] = {&c.r, &c.g, &c.b, &c.a};
    return p.read_tuple(4, [&](std::size_t i) { return p.read_integer(*parts[i]); });
}

template <class T, class F>
bool read_optional(Parser& p, std::optional<T>& out, F&& read) {
    bool present = false;
    if (!p.read_option(present, [&] { return read(out.emplace()); })) return false;
    if (!present) out.reset();
    return true;
}

bool read_optional_string(Parser& p, std::optional<std::string>& out) {
    return read_optional(p, out, [&](std::string& s) { return p.read_string(s); });
}

bool read_optional_color(Parser& p, std::optional<Color>& out) {
    return read_optional(p, out, [&](Color& c) { return read_color(p, c); });
}

bool read_frac_px(Parser& p, FracPx& out) {
    return p.read_record(
        kFracPx, [&](std::size_t i) { return i == 0 ? p.read_f32(out.frac) : p.read_integer(out.px); });
}

bool read_fp_dim(Parser& p, FpDim& out) {
    return p.read_record(kFpDim,
                         [&](std::size_t i) { return read_frac_px(p, i == 0 ? out.from : out.dist); });
}

bool read_sym_rect(Parser& p, SymRect& out) {
    return p.read_record(kSymRect,
                         [&](std::size_t i) { return read_fp_dim(p, i == 0 ? out.x_axis : out.y_axis); });
}

bool read_style_def(Parser& p, StyleDef& out) {
    return p.read_record(kStyleDef, [&](std::size_t i) {
        switch (i) {
        case 0:
            return read_optional(p, out.area, [&](SymRect& r) { return read_sym_rect(p, r); });
        case 1:
            return read_optional_color(p, out.fill_color);
        case 2:
            return read_optional_color(p, out.border_color);
        case 3:
            return read_optional_string(p, out.image_path);
        default:
            return read_optional_color(p, out.image_tint);
        }
    });
}

bool read_simple_button_field(Parser& p, SimpleButtonDef& d, std::size_t i) {
    switch (i) {
    case 0:
        return p.read_bool(d.start_enabled);
    case 1:
        return p.read_bool(d.start_active);
    case 2:
        return read_optional_string(p, d.within);
    case 3:
        return p.read_integer(d.ordering);
    case 4:
        return p.read_integer(d.z);
    case 5:
        return read_optional_string(p, d.tooltip_of);
    case 6:
        return read_style_def(p, d.default_style);
    case 7:
        return read_style_def(p, d.while_active);
    case 8:
        return read_style_def(p, d.while_hovered);
    case 9:
        return read_optional_string(p, d.text);
    case 10:
        return read_unit_enum(p, "XFrom", kXFrom, d.text_align);
    case 11:
        return read_color(p, d.text_color);
    case 12:
        return read_unit_enum(p, "YFrom", kYFrom, d.icon_y_align);
    case 13:
        return p.read_bool(d.clip_contents);
    case 14:
        return p.read_bool(d.typable);
    default:
        return p.read_bool(d.allow_clicks_thru);
    }
}

bool read_node_def(Parser& p, NodeDef& out) {
    std::size_t variant = 0;
    if (!p.read_variant_name("NodeDef", kNodeDef, variant)) return false;
    if (variant == 0) {
        auto def = std::make_unique<SimpleButtonDef>();
        if (!p.read_variant_record(kSimpleButtonDef,
                                   [&](std::size_t i) { return read_simple_button_field(p, *def, i); }))
            return false;
        out = std::move(def);
        return true;
    }
    AutoStackerDef def;
    if (!p.read_variant_record(kAutoStackerDef, [&](std::size_t i) {
            return i == 0 ? read_optional_string(p, def.within)
                          : read_unit_enum(p, "StackerBehavior", kStackerBehavior, def.behavior);
        }))
        return false;
    out = std::move(def);
    return true;
}

} // namespace

std::expected<NodeDefMap, ron::Error> parse_ui_def_text(std::string_view text) {
    NodeDefMap nodes;
    std::string name;
    const auto read = [&](Parser& p) {
        return p.read_map([&] { return p.read_string(name); },
                          [&] {
                              NodeDef def;
                              if (!read_node_def(p, def)) return false;
                              nodes.insert_or_assign(name, std::move(def));
                              return true;
                          });
    };
    if (auto r = ron::read_document(text, ron::Config::ui_definitions(), read); !r)
        return std::unexpected(std::move(r.error()));
    return nodes;
}

} // namespace quarvane
