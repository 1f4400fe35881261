/*
 * Declares the records a UI definition file decodes into, and how each is spelled in the text.
 * Each record's ron_record lists its fields under their written names. Only fields marked required
 * must appear; every other field has a member initializer or is optional. A definition is a
 * NodeDef variant whose alternatives take the names in the VariantNames specialization, and
 * parse_ui_def_text reads a whole file into a NodeDefMap keyed by node name.
 */
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "core/base/draw/color.h"
#include "core/base/ron/describe.h"
#include "core/base/ron/error.h"

namespace quarvane {

// Colours and alignments are the draw queue's own; the definition files only name them.
using draw::Color;
using draw::XFrom;
using draw::YFrom;

// A length as a fraction plus a pixel count, both required. Stacking adds the two parts
// separately, so 0.5 with 10 px plus 0.25 with -4 px gives 0.75 with 6 px.
struct FracPx {
    float frac = 0;
    std::int32_t px = 0;
    bool operator==(const FracPx&) const = default;

    static constexpr auto ron_record() {
        return ron::record<FracPx>("FracPx", ron::field("frac", &FracPx::frac).required(),
                                   ron::field("px", &FracPx::px).required());
    }
};

// One axis of an area: a start and a distance, each a FracPx, both required.
struct FpDim {
    FracPx from;
    FracPx dist;
    bool operator==(const FpDim&) const = default;

    static constexpr auto ron_record() {
        return ron::record<FpDim>("FpDim", ron::field("from", &FpDim::from).required(),
                                  ron::field("dist", &FpDim::dist).required());
    }
};

// An area as one FpDim per axis; the node interface reads it relative to the parent's rectangle.
struct SymRect {
    FpDim x_axis;
    FpDim y_axis;
    bool operator==(const SymRect&) const = default;

    static constexpr auto ron_record() {
        return ron::record<SymRect>("SymRect", ron::field("x_axis", &SymRect::x_axis).required(),
                                    ron::field("y_axis", &SymRect::y_axis).required());
    }
};

// Every field is optional and none is required, so a style written as an empty record leaves all
// five unset.
struct StyleDef {
    std::optional<SymRect> area;
    std::optional<Color> fill_color;
    std::optional<Color> border_color;
    std::optional<std::string> image_path;
    std::optional<Color> image_tint;
    bool operator==(const StyleDef&) const = default;

    static constexpr auto ron_record() {
        return ron::record<StyleDef>(
            "StyleDef", ron::field("area", &StyleDef::area), ron::field("fill_color", &StyleDef::fill_color),
            ron::field("border_color", &StyleDef::border_color),
            ron::field("image_path", &StyleDef::image_path), ron::field("image_tint", &StyleDef::image_tint));
    }
};

enum class StackerBehavior : std::uint8_t {
    SimpleDown,
    FillDownToScreenThenExtendUpWithInterval,
    FillUpToScreenThenExtendDownWithInterval,
    VerticalScroll,
};
// The four names are in enumerator order and must stay aligned with the enum; adding an enumerator
// needs a name here and a larger count.
constexpr auto ron_enum(StackerBehavior) {
    return ron::EnumNames<StackerBehavior, 4>{"StackerBehavior",
                                              {"SimpleDown", "FillDownToScreenThenExtendUpWithInterval",
                                               "FillUpToScreenThenExtendDownWithInterval", "VerticalScroll"}};
}

// No field is marked required. The initializers make a button that is enabled and inactive, sits
// one z above its parent, centres its text and aligns its icon to the bottom.
struct SimpleButtonDef {
    bool start_enabled = true;
    bool start_active = false;
    // Name of the parent node. UiState links it once all nodes exist, and reports a name that does
    // not exist or a link that would make a cycle.
    std::optional<std::string> within;
    // Position among the children of an AutoStacker parent; children with equal ordering keep the
    // order in which they were added.
    std::int32_t ordering = 0;
    std::int32_t z = 1;
    std::optional<std::string> tooltip_of;
    StyleDef default_style; // written `default` in the files
    StyleDef while_active;
    StyleDef while_hovered;
    std::optional<std::string> text;
    XFrom text_align = XFrom::center;
    Color text_color;
    YFrom icon_y_align = YFrom::bottom;
    bool clip_contents = false;
    bool typable = false;
    bool allow_clicks_thru = false;
    bool operator==(const SimpleButtonDef&) const = default;

    static constexpr auto ron_record() {
        using D = SimpleButtonDef;
        return ron::record<D>(
            "SimpleButtonDef", ron::field("start_enabled", &D::start_enabled),
            ron::field("start_active", &D::start_active), ron::field("within", &D::within),
            ron::field("ordering", &D::ordering), ron::field("z", &D::z),
            ron::field("tooltip_of", &D::tooltip_of), ron::field("default", &D::default_style),
            ron::field("while_active", &D::while_active), ron::field("while_hovered", &D::while_hovered),
            ron::field("text", &D::text), ron::field("text_align", &D::text_align),
            ron::field("text_color", &D::text_color), ron::field("icon_y_align", &D::icon_y_align),
            ron::field("clip_contents", &D::clip_contents), ron::field("typable", &D::typable),
            ron::field("allow_clicks_thru", &D::allow_clicks_thru));
    }
};

struct AutoStackerDef {
    std::optional<std::string> within;
    StackerBehavior behavior = StackerBehavior::SimpleDown;
    bool operator==(const AutoStackerDef&) const = default;

    // Only this record is marked skip_unknown; its behavior defaults to SimpleDown.
    static constexpr auto ron_record() {
        return ron::record<AutoStackerDef>("AutoStackerDef", ron::field("within", &AutoStackerDef::within),
                                           ron::field("behavior", &AutoStackerDef::behavior))
            .skip_unknown();
    }
};

using NodeDef = std::variant<std::unique_ptr<SimpleButtonDef>, AutoStackerDef>;

} // namespace quarvane

// Names the NodeDef alternatives in index order: SimpleButton for the SimpleButtonDef pointer and
// AutoStacker for AutoStackerDef. The array must stay aligned with the variant.
template <>
struct quarvane::ron::VariantNames<quarvane::NodeDef> {
    static constexpr std::string_view name = "NodeDef";
    static constexpr std::array<std::string_view, 2> names{"SimpleButton", "AutoStacker"};
};

namespace quarvane {

// Node name -> definition, as one definition file holds them.
using NodeDefMap = std::unordered_map<std::string, NodeDef>;

// Reads the text of one UI definition file: a map from node name to definition, with bare optional
// values and records inlined into their variant, nesting limit 128, then only whitespace and comments.
// A name given twice keeps the later definition.
std::expected<NodeDefMap, ron::Error> parse_ui_def_text(std::string_view text);

} // namespace quarvane
