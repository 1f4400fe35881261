#pragma once

#include "core/protos/load_protos.h"

#include <SDL.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quarvane::content {

inline std::filesystem::path game_dir() {
    return QUARVANE_GAME_DIR;
}
inline std::filesystem::path buildings_dir() {
    return game_dir() / "buildings";
}

// The prototypes of the installed tree, loaded once.
const AllProtos& installed_protos();

// What a PNG's header says.
struct PngHeader {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int bit_depth = 0;
    int colour_type = 0; // 6 is RGBA
};
std::optional<PngHeader> read_png_header(const std::filesystem::path& path);

// A decoded image as straight RGBA bytes.
struct Rgba8Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
    const std::uint8_t* at(int x, int y) const {
        return &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
    }
};
// Decodes with IMG_Load and converts to RGBA32; nullopt when it does not decode.
std::optional<Rgba8Image> load_image(const std::filesystem::path& path);

// Base names of every sprite layer the installed prototypes need, with their footprint: buildings
// "above" and "above.cars", the metro station and the subway train "under", network pieces in their
// pass's layer.
struct LayerFiles {
    std::string base;  // relative to buildings/, e.g. "roads/road.t.bldg"
    std::string layer; // "above", "above.cars" or "under"
    int footprint = 1;
};
std::vector<LayerFiles> expected_layers(const AllProtos& protos);

inline std::filesystem::path image_path(const std::string& base, int n, const std::string& layer) {
    return buildings_dir() / (base + "." + std::to_string(n) + "." + layer + ".png");
}

} // namespace quarvane::content
