#pragma once

// Image sizes from PNG headers: the pixels are decoded later by the renderer, so only the header is
// read here.

#include <cstdint>
#include <optional>
#include <string>

namespace quarvane::world_view {

// The largest width or height accepted, and the most pixels of one image; larger images are refused
// before anything decodes them.
inline constexpr std::uint32_t kMaxImageSide = 16384;
inline constexpr std::uint64_t kMaxImagePixels = std::uint64_t{8} << 20;

// Whether an image of this size is within both bounds.
constexpr bool image_size_allowed(std::uint32_t width, std::uint32_t height) {
    return width <= kMaxImageSide && height <= kMaxImageSide &&
           std::uint64_t{width} * std::uint64_t{height} <= kMaxImagePixels;
}

// The bound an image of this size passes, for messages: "16384 on a side" when a side does, else
// "8388608 pixels in all".
std::string image_bound_text(std::uint32_t width, std::uint32_t height);

struct PngSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

enum class PngHeaderError : std::uint8_t {
    open,      // the file cannot be opened for reading, or is not a regular file
    info,      // what was read is not a PNG header
    too_large, // a side exceeds kMaxImageSide or the area kMaxImagePixels (the size is still reported)
};

// Width and height from the header of the PNG file at `path`, read through an 8192-byte buffer.
// `size` is set when the header reads, even when it is too large; `error` says why `size` cannot be used.
struct PngHeaderResult {
    std::optional<PngSize> size;
    std::optional<PngHeaderError> error;

    bool usable() const { return size && !error; }
};
PngHeaderResult read_png_size(const std::string& path);

} // namespace quarvane::world_view
