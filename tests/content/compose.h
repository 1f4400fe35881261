#pragma once

#include "tests/content/tree.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace quarvane::content {

// A small city laid out for the eye and for the checks: buildings, networks, decorations and zones,
// composed the way the world draw pass places sprites (surface images standing on the footprint's
// bottom corner, each tile's column clipped), so the pictures show how the sprites fit together.
struct CityItem {
    std::string base; // "residential/cottage.bldg", or a network stem "roads/road"
    int x = 0, y = 0; // the footprint's first corner
    int rotation = 0;
    int n = 1;
    bool network = false;
    bool cars = false;
};

struct City {
    int width = 0, height = 0; // tiles
    std::vector<CityItem> items;
    std::map<std::pair<int, int>, std::uint32_t> zones; // tile -> colour, alpha in the top byte, red low
    std::map<std::pair<int, int>, std::string> decorations;
    std::map<std::pair<int, int>, std::pair<std::string, int>> vehicles; // on a road tile: base, rotation
    // Underground networks in drawing order (stem, tiles), and trains on subway tiles.
    std::vector<std::pair<std::string, std::vector<std::pair<int, int>>>> under_networks;
    std::map<std::pair<int, int>, int> trains; // tile -> rotation
};

struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
    const std::uint8_t* at(int x, int y) const {
        return &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
    }
};

// Screen rectangle of an item's sprite, as the pass places it.
struct Placement {
    int left = 0, top = 0, width = 0, height = 0;
};

class Composer {
public:
    Composer(const City& city, int rotation, int width, int height);
    Picture draw(bool with_zones) const;
    // The underground view: networks and trains hanging below the ground, the surface faintly over them.
    Picture draw_underground() const;
    Placement placement(const CityItem& item) const;

private:
    std::pair<int, int> view(int x, int y) const;
    std::pair<int, int> world(int u, int v) const;
    const Rgba8Image& image(const std::string& path) const;
    const CityItem* item_at(int x, int y) const;
    std::string network_image(const CityItem& item, int x, int y) const;
    std::string piece_image(const std::string& stem, bool n, bool s, bool w, bool e, const std::string& layer) const;
    template <typename PerTile>
    void walk(PerTile&& per_tile) const;
    void blit(Picture& out, const Rgba8Image& img, int left, int top, int clip_x0, int clip_x1,
              std::uint32_t tint) const;

    const City& city_;
    int r_;
    int w_, h_;
    double ox_, oy_;
    mutable std::map<std::string, Rgba8Image> cache_;
};

bool save_picture(const Picture& picture, const std::filesystem::path& path);

} // namespace quarvane::content
