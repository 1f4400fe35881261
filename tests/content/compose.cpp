/*
 * Renders test pictures of a City by rotating tile coordinates by a quarter-turn count into view
 * coordinates, projecting them linearly onto the screen, and centring the result on the city's
 * middle tile. draw makes two passes over view tiles: ground, cursor and optional zone tints
 * first, then items, vehicles and decorations. Each sprite is alpha-blended and clipped to its
 * tile's 256-pixel column. draw_underground paints network pieces, trains and metro stations, then
 * blends the surface picture faintly over them. Images load lazily into a mutable map; because map
 * nodes do not move, references returned by image stay valid while the Composer lives.
 */
#include "tests/content/compose.h"

#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace quarvane::content {
namespace {

constexpr double kA = 162.29749663118372, kB = 66.25767554624531, kC = 93.70250336881628,
                 kD = 114.76166043751084;

// Screen x of a view point: it rises with u and falls with v, so in a footprint the smallest u
// with the largest v gives the leftmost x.
double px(double u, double v) {
    return kA * u - kC * v;
}
// Equal to q(u, v) minus kB, so it lies kB higher on screen than q at the same point; walk uses it
// at v - 1 to place underground images.
double py(double u, double v) {
    return kB * u + kD * v - 1.5 * kB;
}
double q(double u, double v) {
    return kB * u + kD * v - 0.5 * kB;
}
// Rounds halves upward, so 2.5 gives 3 and -2.5 gives -2.
int screen_int(double v) {
    return static_cast<int>(std::floor(v + 0.5));
}

} // namespace

// rotation & 3 folds any int, negatives included, into 0..3 (-1 becomes 3). city_ is a reference,
// so the City must outlive the Composer.
Composer::Composer(const City& city, int rotation, int width, int height)
    : city_(city), r_(rotation & 3), w_(width), h_(height) {
    // The camera looks at the centre of the city's middle tile.
    const auto [u, v] = view(city.width / 2, city.height / 2);
    // Every projected point has ox_ and oy_ subtracted and half the picture size added, so this
    // point lands at the picture centre. For an 8×8 city at r_ = 0 it is px(4.5, 3.5).
    ox_ = px(u + 0.5, v - 0.5);
    oy_ = py(u + 0.5, v - 0.5);
}

// Turns a world tile by r_ quarter turns; at r_ = 1, (2, 5) becomes (5, -2).
std::pair<int, int> Composer::view(int x, int y) const {
    switch (r_) {
    case 1:
        return {y, -x};
    case 2:
        return {-x, -y};
    case 3:
        return {-y, x};
    default:
        return {x, y};
    }
}

// Inverse of view: at r_ = 1, world(5, -2) gives back (2, 5).
std::pair<int, int> Composer::world(int u, int v) const {
    switch (r_) {
    case 1:
        return {-v, u};
    case 2:
        return {-u, -v};
    case 3:
        return {v, -u};
    default:
        return {u, v};
    }
}

const Rgba8Image& Composer::image(const std::string& path) const {
    // On a miss the image is loaded from buildings_dir; on failure nothing is cached, so a later
    // call tries again.
    auto it = cache_.find(path);
    if (it == cache_.end()) {
        auto loaded = load_image(buildings_dir() / path);
        if (!loaded) throw std::runtime_error("can't load " + path);
        it = cache_.emplace(path, std::move(*loaded)).first;
    }
    return it->second;
}

const CityItem* Composer::item_at(int x, int y) const {
    // Linear scan over the n×n footprints; when footprints overlap, the earliest item in the list
    // wins.
    for (const CityItem& item : city_.items)
        if (x >= item.x && x < item.x + item.n && y >= item.y && y < item.y + item.n) return &item;
    return nullptr;
}

// The piece and image the draw pass chooses from the same network's view neighbours.
std::string Composer::network_image(const CityItem& item, int x, int y) const {
    // Neighbours are taken in view space, so north, south, west and east follow the rotated
    // screen; each is mapped back to world coordinates for the lookup.
    const auto [u, v] = view(x, y);
    auto same = [&](int du, int dv) {
        const auto [wx, wy] = world(u + du, v + dv);
        const CityItem* other = item_at(wx, wy);
        // A neighbour counts only if it is also a network with the identical base.
        return other != nullptr && other->network && other->base == item.base;
    };
    return piece_image(item.base, same(0, -1), same(0, 1), same(-1, 0), same(1, 0), "above");
}

std::string Composer::piece_image(const std::string& stem, bool n, bool s, bool w, bool e,
                                  const std::string& layer) const {
    std::string piece = "x";
    int k = 0;
    // Bits are n=8, s=4, w=2, e=1. For example, north plus east gives 9, which is elbow with k=3
    // and file index (4-3)%4 = 1, producing "stem.elbow.bldg.1.layer.png". Key 15 falls to default
    // and keeps "x" with index 0.
    const int key = (n ? 8 : 0) | (s ? 4 : 0) | (w ? 2 : 0) | (e ? 1 : 0);
    switch (key) {
    case 0:
        piece = "solo";
        break;
    case 4:
        piece = "end", k = 1;
        break;
    case 8:
        piece = "end", k = 3;
        break;
    case 12:
        piece = "straight", k = 1;
        break;
    case 1:
        piece = "end", k = 0;
        break;
    case 5:
        piece = "elbow", k = 0;
        break;
    case 9:
        piece = "elbow", k = 3;
        break;
    case 13:
        piece = "t", k = 1;
        break;
    case 2:
        piece = "end", k = 2;
        break;
    case 6:
        piece = "elbow", k = 1;
        break;
    case 10:
        piece = "elbow", k = 2;
        break;
    case 14:
        piece = "t", k = 3;
        break;
    case 3:
        piece = "straight", k = 0;
        break;
    case 7:
        piece = "t", k = 2;
        break;
    case 11:
        piece = "t", k = 0;
        break;
    default:
        break;
    }
    // (4 - k) mod 4 turns k into the opposite number of quarter turns: k=1 gives 3, and k=0 stays
    // 0.
    return stem + "." + piece + ".bldg." + std::to_string((4 - k % 4) % 4) + "." + layer + ".png";
}

Placement Composer::placement(const CityItem& item) const {
    // Both footprint corners are rotated into view space; their minimum and maximum bound the
    // rotated square.
    const auto [u0, v0] = view(item.x, item.y);
    const auto [u1, v1] = view(item.x + item.n - 1, item.y + item.n - 1);
    const int xmin = std::min(u0, u1), xmax = std::max(u0, u1), ymax = std::max(v0, v1);
    // A network item takes the piece for its first corner tile. Other items use index (r_ -
    // rotation) & 3, so r_ = 0 with rotation 1 gives 3.
    const std::string path = item.network ? network_image(item, item.x, item.y)
                                          : item.base + "." + std::to_string((r_ - item.rotation) & 3) + "." +
                                                (item.cars ? "above.cars" : "above") + ".png";
    const Rgba8Image& img = image(path);
    Placement p;
    // The left edge comes from the footprint's leftmost screen point, and the bottom from q at the
    // largest u and v. The sprite then stands on that bottom, with top = bottom - height.
    p.left = screen_int(w_ / 2.0 + px(xmin, ymax) - ox_);
    const int bottom = screen_int(h_ / 2.0 + q(xmax, ymax) - oy_);
    p.top = bottom - img.height;
    p.width = img.width;
    p.height = img.height;
    return p;
}

void Composer::blit(Picture& out, const Rgba8Image& img, int left, int top, int clip_x0, int clip_x1,
                    std::uint32_t tint) const {
    // The tint packs red in the low byte and alpha in the top byte.
    const int tr = tint & 0xFF, tg = (tint >> 8) & 0xFF, tb = (tint >> 16) & 0xFF, ta = tint >> 24;
    for (int y = std::max(0, top); y < std::min(h_, top + img.height); ++y)
        for (int x = std::max({0, left, clip_x0}); x < std::min({w_, left + img.width, clip_x1}); ++x) {
            const std::uint8_t* s = img.at(x - left, y - top);
            // Source alpha is scaled by the tint alpha; an opaque pixel under tint alpha 0x1F
            // blends at a = 31.
            const int a = s[3] * ta / 255;
            if (a == 0) continue;
            std::uint8_t* d = &out.rgba[(static_cast<std::size_t>(y) * w_ + x) * 4];
            const int c[3] = {s[0] * tr / 255, s[1] * tg / 255, s[2] * tb / 255};
            for (int k = 0; k < 3; ++k)
                d[k] = static_cast<std::uint8_t>((c[k] * a + d[k] * (255 - a)) / 255);
            d[3] = 255;
        }
}

Picture Composer::draw(bool with_zones) const {
    // Starts opaque black; blit keeps alpha at 255.
    Picture out{w_, h_, std::vector<std::uint8_t>(static_cast<std::size_t>(w_) * h_ * 4, 0)};
    for (std::size_t i = 0; i < out.rgba.size(); i += 4)
        out.rgba[i + 3] = 255;
    // The view tiles covering the city.
    int u0 = 1 << 20, u1 = -(1 << 20), v0 = 1 << 20, v1 = -(1 << 20);
    // A quarter turn maps the city rectangle to a rectangle, so its four corners bound every view
    // tile.
    for (int x : {0, city_.width - 1})
        for (int y : {0, city_.height - 1}) {
            const auto [u, v] = view(x, y);
            u0 = std::min(u0, u), u1 = std::max(u1, u), v0 = std::min(v0, v), v1 = std::max(v1, v);
        }
    // Visits rows of constant v in turn with u rising, so later tiles paint over earlier ones
    // where they overlap. sx is the tile's left x and sy its bottom y.
    auto pass = [&](auto&& per_tile) {
        for (int v = v0; v <= v1; ++v)
            for (int u = u0; u <= u1; ++u) {
                const auto [x, y] = world(u, v);
                const int sx = screen_int(w_ / 2.0 + px(u, v) - ox_);
                const int sy = screen_int(h_ / 2.0 + q(u, v) - oy_);
                per_tile(x, y, sx, sy);
            }
    };
    // The ground images are loaded once, before the pass runs.
    const Rgba8Image& square = image("solid-white-square.bldg.0.above.cars.png");
    const Rgba8Image& cursor = image("cursor.bldg.0.above.cars.png");
    const Rgba8Image& midzone = image("midzone.bldg.0.above.png");
    pass([&](int x, int y, int sx, int sy) {
        // In the tile hash, (7x + 3y) % 5 == 0 picks the first tint. For example (1, 1) gives 10,
        // which picks it, and (1, 0) gives 7, which does not.
        const std::uint32_t biome = ((x * 7 + y * 3) % 5 == 0) ? 0xFF407040 : 0xFF54A476;
        blit(out, square, sx, sy - square.height, sx, sx + 256, biome);
        blit(out, cursor, sx, sy - cursor.height, sx, sx + 256, 0x1FFFFFFF);
        if (with_zones) {
            const auto z = city_.zones.find({x, y});
            if (z != city_.zones.end())
                blit(out, midzone, sx, sy - midzone.height, sx, sx + 256,
                     (0x3Fu << 24) | (z->second & 0xFFFFFF));
        }
    });
    pass([&](int x, int y, int sx, int sy) {
        // Every tile of a multi-tile building finds the same item and blits the whole sprite at
        // its placement, each time clipped to this tile's column, so the sprite is assembled
        // column by column. For a 1×1 item, placement equals (sx, sy - height).
        if (const CityItem* item = item_at(x, y)) {
            const Placement p = placement(*item);
            const std::string path = item->network
                                         ? network_image(*item, x, y)
                                         : item->base + "." + std::to_string((r_ - item->rotation) & 3) +
                                               "." + (item->cars ? "above.cars" : "above") + ".png";
            const Rgba8Image& img = image(path);
            const int left = item->network ? sx : p.left;
            const int top = item->network ? sy - img.height : p.top;
            blit(out, img, left, top, sx, sx + 256, 0xFFFFFFFF);
            // Vehicles are drawn only on tiles that hold an item.
            const auto v = city_.vehicles.find({x, y});
            if (v != city_.vehicles.end()) {
                const Rgba8Image& car =
                    image(v->second.first + "." + std::to_string((r_ - v->second.second) & 3) + ".above.png");
                blit(out, car, sx, sy - car.height, sx, sx + 256, 0xFFFFFFFF);
            }
        } else {
            // Decorations are drawn only on tiles with no item, and their index is r_ alone.
            const auto d = city_.decorations.find({x, y});
            if (d != city_.decorations.end()) {
                const Rgba8Image& img = image(d->second + "." + std::to_string(r_) + ".above.png");
                blit(out, img, sx, sy - img.height, sx, sx + 256, 0xFFFFFFFF);
            }
        }
    });
    return out;
}

// Same tile order as draw's pass, with an extra argument: the top y for underground images, taken
// from py one view row up.
template <typename PerTile>
void Composer::walk(PerTile&& per_tile) const {
    int u0 = 1 << 20, u1 = -(1 << 20), v0 = 1 << 20, v1 = -(1 << 20);
    for (int x : {0, city_.width - 1})
        for (int y : {0, city_.height - 1}) {
            const auto [u, v] = view(x, y);
            u0 = std::min(u0, u), u1 = std::max(u1, u), v0 = std::min(v0, v), v1 = std::max(v1, v);
        }
    for (int v = v0; v <= v1; ++v)
        for (int u = u0; u <= u1; ++u) {
            const auto [x, y] = world(u, v);
            per_tile(x, y, screen_int(w_ / 2.0 + px(u, v) - ox_), screen_int(h_ / 2.0 + q(u, v) - oy_),
                     screen_int(h_ / 2.0 + py(u, v - 1) - oy_));
        }
}

Picture Composer::draw_underground() const {
    // The surface is drawn without zones and mixed in at the end.
    const Picture surface = draw(false);
    Picture out{w_, h_, std::vector<std::uint8_t>(static_cast<std::size_t>(w_) * h_ * 4, 0)};
    for (std::size_t i = 0; i < out.rgba.size(); i += 4)
        out.rgba[i + 3] = 255;
    // Networks are drawn in list order, so later networks cover earlier ones. Tile lookup is a
    // linear search of that network's own tiles only.
    for (const auto& [stem, tiles] : city_.under_networks) {
        auto has = [&](int x, int y) {
            return std::find(tiles.begin(), tiles.end(), std::pair{x, y}) != tiles.end();
        };
        walk([&](int x, int y, int sx, int, int top) {
            if (!has(x, y)) return;
            const auto [u, v] = view(x, y);
            auto same = [&](int du, int dv) {
                const auto [wx, wy] = world(u + du, v + dv);
                return has(wx, wy);
            };
            const Rgba8Image& img =
                image(piece_image(stem, same(0, -1), same(0, 1), same(-1, 0), same(1, 0), "under"));
            blit(out, img, sx, top, sx, sx + 256, 0xFFFFFFFF);
            const auto t = city_.trains.find({x, y});
            // Trains are drawn only on subway-rail tiles that have an entry in trains.
            if (stem == "subway/subway-rail" && t != city_.trains.end()) {
                const Rgba8Image& train = image("vehicles/subway-train.bldg." +
                                                std::to_string((r_ - t->second) & 3) + ".under.png");
                blit(out, train, sx, top, sx, sx + 256, 0xFFFFFFFF);
            }
        });
    }
    for (const CityItem& item : city_.items) {
        if (item.base != "subway/metro-station.bldg") continue;
        // Each metro station is drawn once, at its first corner tile.
        walk([&](int x, int y, int sx, int, int top) {
            if (x == item.x && y == item.y)
                blit(out, image(item.base + "." + std::to_string((r_ - item.rotation) & 3) + ".under.png"),
                     sx, top, sx, sx + 256, 0xFFFFFFFF);
        });
    }
    // The surface over everything at alpha 0x1F.
    for (std::size_t i = 0; i < out.rgba.size(); i += 4)
        for (int k = 0; k < 3; ++k)
            out.rgba[i + k] =
                static_cast<std::uint8_t>((surface.rgba[i + k] * 31 + out.rgba[i + k] * 224) / 255);
    return out;
}

bool save_picture(const Picture& picture, const std::filesystem::path& path) {
    // create_directories reports failure by throwing, not through the return value.
    std::filesystem::create_directories(path.parent_path());
    // The surface borrows this buffer without owning it, so the copy must live until
    // SDL_FreeSurface.
    std::vector<std::uint8_t> bytes = picture.rgba;
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(bytes.data(), picture.width, picture.height, 32,
                                                        picture.width * 4, SDL_PIXELFORMAT_RGBA32);
    if (s == nullptr) return false;
    // IMG_SavePNG returns 0 on success; either failure yields false.
    const bool ok = IMG_SavePNG(s, path.string().c_str()) == 0;
    SDL_FreeSurface(s);
    return ok;
}

} // namespace quarvane::content
