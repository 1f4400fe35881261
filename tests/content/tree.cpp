/*
 * Supplies the shared helpers of the content tests: one cached load of the installed prototypes, a
 * PNG header reader that needs no decoding, an SDL-based decoder to tightly packed RGBA bytes, and
 * the list of sprite layers the prototypes call for. Tests read images by joining a LayerFiles
 * entry with image_path from the header. The cached prototypes are built on the first
 * installed_protos call, and the same object is returned for the rest of the process.
 */
#include "tests/content/tree.h"

#include <SDL_image.h>

#include <fstream>
#include <variant>

namespace quarvane::content {

const AllProtos& installed_protos() {
    // A function-local static is built once on the first call (C++ makes that initialisation
    // thread-safe), so every test shares one load of the buildings tree.
    static const AllProtos all = load_protos(buildings_dir().string(), false);
    return all;
}

std::optional<PngHeader> read_png_header(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    unsigned char b[33];
    // The 33 bytes are the 8-byte signature plus the whole IHDR chunk (length, type, 13 data
    // bytes, CRC); a missing or shorter file fails the read and gives nullopt.
    if (!in.read(reinterpret_cast<char*>(b), sizeof b)) return std::nullopt;
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // In a valid PNG the first chunk must be IHDR, whose four-byte type sits at offset 12, after
    // the signature and the chunk's length.
    if (!std::equal(signature, signature + 8, b) || std::string(reinterpret_cast<char*>(b + 12), 4) != "IHDR")
        return std::nullopt;
    // PNG stores integers big-endian, most significant byte first: bytes 00 00 02 80 give 0x280,
    // which is 640.
    auto be32 = [&](int at) {
        return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
               (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
    };
    // IHDR data starts at offset 16: width (4 bytes), height (4), then bit depth and colour type
    // as single bytes.
    return PngHeader{be32(16), be32(20), b[24], b[25]};
}

std::optional<Rgba8Image> load_image(const std::filesystem::path& path) {
    SDL_Surface* loaded = IMG_Load(path.string().c_str());
    if (loaded == nullptr) return std::nullopt;
    // Converting puts every pixel into four bytes in R, G, B, A memory order, whatever format the
    // file decoded to.
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
    // The decoded surface is no longer needed whether or not conversion succeeded, so it is freed
    // before the failure check.
    SDL_FreeSurface(loaded);
    if (rgba == nullptr) return std::nullopt;
    Rgba8Image out{rgba->w, rgba->h, {}};
    out.pixels.resize(static_cast<std::size_t>(rgba->w) * rgba->h * 4);
    // Rows are copied one by one because a surface's pitch may be larger than width × 4; the
    // output keeps no padding, which is what Rgba8Image::at assumes.
    for (int y = 0; y < rgba->h; ++y) {
        const auto* row =
            static_cast<const std::uint8_t*>(rgba->pixels) + static_cast<std::size_t>(y) * rgba->pitch;
        std::copy(row, row + rgba->w * 4, out.pixels.begin() + static_cast<std::ptrdiff_t>(y) * rgba->w * 4);
    }
    SDL_FreeSurface(rgba);
    return out;
}

std::vector<LayerFiles> expected_layers(const AllProtos& protos) {
    static const char* const pieces[] = {"t", "x", "straight", "elbow", "hard-elbow", "end", "solo"};
    std::vector<LayerFiles> out;
    for (const auto& proto : protos.protos) {
        const std::string& name = proto->name;
        // The footprint is the economic prototype's width; it becomes the number in the image file
        // name.
        const int n = static_cast<int>(proto->econ_proto->width);
        // A network prototype expands into one base per piece shape (seven in all) instead of a
        // single building picture.
        if (name.ends_with(".x.bldg.json")) {
            const std::string stem = name.substr(0, name.size() - std::string(".x.bldg.json").size());
            const bool above = stem.starts_with("roads/");
            // Networks in a build menu need a surface picture for their button as well.
            const bool button = !std::holds_alternative<tool_menu::None>(proto->tool_menu);
            // For example, a subway rail stem with a tool menu yields 14 entries, each piece under
            // and above, while a road stem yields 7, all above.
            for (const char* piece : pieces) {
                out.push_back({stem + "." + piece + ".bldg", above ? "above" : "under", n});
                if (!above && button) out.push_back({stem + "." + piece + ".bldg", "above", n});
            }
            continue;
        }
        // Only ".json" is stripped, so "utility/coal-power-plant.bldg.json" becomes
        // "utility/coal-power-plant.bldg".
        const std::string base = name.substr(0, name.size() - std::string(".json").size());
        out.push_back({base, "above", n});
        out.push_back({base, "above.cars", n});
        // Buildings get an "under" layer only when their transit prototype reaches underground,
        // plus the subway train, which is named explicitly.
        if (proto->transit_proto->anything_underground || name == "vehicles/subway-train.bldg.json")
            out.push_back({base, "under", n});
    }
    return out;
}

} // namespace quarvane::content
