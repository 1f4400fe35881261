#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "core/base/ron/error.h"

namespace quarvane {

// Four components, red first: the 32-bit colour with red in the low byte and alpha in the top one.
struct Color {
    std::uint8_t r = 255;
    std::uint8_t g = 255;
    std::uint8_t b = 255;
    std::uint8_t a = 255;
    bool operator==(const Color&) const = default;
};

struct FracPx {
    float frac = 0;
    std::int32_t px = 0;
    bool operator==(const FracPx&) const = default;
};

struct FpDim {
    FracPx from;
    FracPx dist;
    bool operator==(const FpDim&) const = default;
};

struct SymRect {
    FpDim x_axis;
    FpDim y_axis;
    bool operator==(const SymRect&) const = default;
};

struct StyleDef {
    std::optional<SymRect> area;
    std::optional<Color> fill_color;
    std::optional<Color> border_color;
    std::optional<std::string> image_path;
    std::optional<Color> image_tint;
    bool operator==(const StyleDef&) const = default;
};

enum class XFrom : std::uint8_t { left, center, right };
enum class YFrom : std::uint8_t { top, center, bottom };
enum class StackerBehavior : std::uint8_t {
    SimpleDown,
    FillDownToScreenThenExtendUpWithInterval,
    FillUpToScreenThenExtendDownWithInterval,
    VerticalScroll,
};

struct SimpleButtonDef {
    bool start_enabled = true;
    bool start_active = false;
    std::optional<std::string> within;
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
};

struct AutoStackerDef {
    std::optional<std::string> within;
    StackerBehavior behavior = StackerBehavior::SimpleDown;
    bool operator==(const AutoStackerDef&) const = default;
};

using NodeDef = std::variant<std::unique_ptr<SimpleButtonDef>, AutoStackerDef>;

// Node name -> definition, as one definition file holds them.
using NodeDefMap = std::unordered_map<std::string, NodeDef>;

// Reads the text of one UI definition file: a map from node name to definition, with bare optional
// values and records inlined into their variant, nesting limit 128, then only whitespace and comments.
// A name given twice keeps the later definition.
std::expected<NodeDefMap, ron::Error> parse_ui_def_text(std::string_view text);

} // namespace quarvane
