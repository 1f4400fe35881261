#pragma once

#include "tools/gen_sprites/canvas.h"

#include <filesystem>
#include <string>

namespace gen_sprites {

// Writes the canvas as an 8-bit RGBA PNG through IMG_SavePNG: first to a temporary name beside the
// target, then renamed over it, so an interrupted run never leaves a half-written image. Returns
// an error text, empty on success.
std::string write_png(const Canvas& canvas, const std::filesystem::path& path);

} // namespace gen_sprites
