#pragma once

// The drawing commands the core queues for the front end's renderer. Images, rendered texts and
// render targets live on the front end's side and are named by small integers that both sides count
// from the commands that create them.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "core/base/draw/color.h"
#include "core/base/draw/pixel_rect.h"

namespace quarvane::draw {

// The image's n-th LoadImage of a queue creates image n; `path` is the whole image reference,
// modifiers included.
struct LoadImage {
    std::string path;
    std::uint64_t image = 0;
    bool operator==(const LoadImage&) const = default;
};

// Renders `text` into slot `slot`, which is either the next new slot or one freed earlier.
struct RenderText {
    std::string text;
    std::uint64_t slot = 0;
    bool operator==(const RenderText&) const = default;
};

struct FreeText {
    std::uint64_t slot = 0;
    bool operator==(const FreeText&) const = default;
};

// The n-th CreateTarget of a queue creates target n.
struct CreateTarget {
    std::uint64_t target = 0;
    bool operator==(const CreateTarget&) const = default;
};

// A target: drawing goes into it from now on; none: back to the screen.
struct SetTarget {
    std::optional<std::uint64_t> target;
    bool operator==(const SetTarget&) const = default;
};

struct DrawTarget {
    std::uint64_t target = 0;
    std::uint8_t alpha = 255;
    bool operator==(const DrawTarget&) const = default;
};

struct FillScreen {
    Color color;
    bool operator==(const FillScreen&) const = default;
};

struct DrawImage {
    PixelRect rect;
    std::uint64_t image = 0;
    Color tint;
    YFrom y_align = YFrom::bottom;
    bool operator==(const DrawImage&) const = default;
};

struct DrawText {
    PixelRect rect;
    std::uint64_t slot = 0;
    Color color;
    XFrom x_align = XFrom::center;
    bool operator==(const DrawText&) const = default;
};

struct DrawRectOutline {
    PixelRect rect;
    Color color;
    bool operator==(const DrawRectOutline&) const = default;
};

struct FillRect {
    PixelRect rect;
    Color color;
    bool operator==(const FillRect&) const = default;
};

// A rectangle: later drawing is clipped to it; none: clipping back to the whole screen.
struct SetClip {
    std::optional<PixelRect> rect;
    bool operator==(const SetClip&) const = default;
};

using Command = std::variant<LoadImage, RenderText, FreeText, CreateTarget, SetTarget, DrawTarget, FillScreen,
                             DrawImage, DrawText, DrawRectOutline, FillRect, SetClip>;

} // namespace quarvane::draw
