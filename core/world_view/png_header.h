#pragma once

// Image sizes from PNG headers: the pixels are decoded later by the renderer, so only the header is
// read here.

#include <cstdint>
#include <optional>
#include <string>

namespace quarvane::world_view {

struct PngSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

enum class PngHeaderError : std::uint8_t {
    open, // the file cannot be opened for reading
    info, // what was read is not a PNG header
};

// Width and height from the header of the PNG file at `path`, read through an 8192-byte buffer.
// Sizes up to 2^31 - 1 (the format's limit) are accepted.
struct PngHeaderResult {
    std::optional<PngSize> size;
    PngHeaderError error = PngHeaderError::info;
};
PngHeaderResult read_png_size(const std::string& path);

} // namespace quarvane::world_view
