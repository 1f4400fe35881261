#include "core/world_view/draw_world.h"

#include <algorithm>
#include <cmath>
#include <span>

#include <fmt/format.h>

#include "core/base/broken_invariant.h"
#include "core/world_view/screen_math.h"
#include "core/world_view/tile_geometry.h"

namespace quarvane::world_view {

namespace {

constexpr std::array<std::array<std::int64_t, 2>, 4> kDirections{{{0, -1}, {0, 1}, {-1, 0}, {1, 0}}};

// Unscaled sizes used by the pass: a tile's width, the lift unit (D cut to its integer part) and the
// text height (B cut to its integer part).
constexpr double kTileWidth = 256.0;
constexpr double kLiftUnit = 114.0;
constexpr double kTextHeight = 66.0;
// The culling margin never exceeds this many unscaled pixels. No renderer holds a texture taller, so
// an image whose header claims more (up to 2^31 - 1) can never be drawn whole; taken at its word it
// would make every pass walk millions of rows below the screen.
constexpr std::uint32_t kMaxMargin = 1u << 16;

// Rows of view tiles wider than this are not kept: their pieces' neighbours are sampled as they are met.
constexpr std::int64_t kMaxKeptRow = 1 << 16;

// The prototype ids of the sprites among `items`, in order.
void sprite_ids(const std::vector<DrawItem>& items, std::vector<std::uint64_t>& out) {
    out.clear();
    for (const DrawItem& item : items) {
        if (const auto* s = std::get_if<SpriteItem>(&item)) {
            if (!s->proto) broken_invariant("sprite item without prototype");
            out.push_back(s->proto->id);
        }
    }
}

// A piece connects towards a neighbour that shows one of its own prototypes.
bool shares_a_prototype(std::span<const std::uint64_t> own, std::span<const std::uint64_t> near) {
    return std::ranges::any_of(own,
                               [&](std::uint64_t id) { return std::ranges::find(near, id) != near.end(); });
}

// What the sampler yields around the row being drawn, as prototype ids: rows v - 1, v and v + 1 over
// columns u_first .. u_first + width - 1, each row in the slot v mod 3.
class NeighbourIds {
public:
    NeighbourIds(std::array<TileIdRow, 3>& rows, std::int64_t u_first, std::int64_t u_last)
        : rows_(rows), u_first_(u_first), width_(u_last - u_first + 1) {
        if (width_ <= 0 || width_ > kMaxKeptRow) width_ = 0;
    }

    // Moves to row v, forgetting what lay beyond v + 1 (the first call forgets everything). A slot is
    // cleared when it is next used, so a pass without network pieces spends nothing on it.
    void enter_row(std::int64_t v) {
        if (width_ == 0) return;
        if (started_ && v == row_ + 1) {
            stale_[index(v + 1)] = true;
        } else {
            stale_ = {true, true, true};
            started_ = true;
        }
        row_ = v;
    }

    // The row's ids of (u, v) when kept, else null.
    TileIdRow* kept(std::int64_t u, std::int64_t v, std::size_t& column) {
        if (width_ == 0 || v < row_ - 1 || v > row_ + 1 || u < u_first_ || u - u_first_ >= width_)
            return nullptr;
        column = static_cast<std::size_t>(u - u_first_);
        const std::size_t i = index(v);
        TileIdRow& r = rows_[i];
        if (stale_[i]) {
            const auto n = static_cast<std::size_t>(width_);
            r.begin.assign(n, TileIdRow::kUnknown);
            r.end.resize(n);
            r.ids.clear();
            stale_[i] = false;
        }
        return &r;
    }

private:
    static std::size_t index(std::int64_t v) { return static_cast<std::size_t>(((v % 3) + 3) % 3); }

    std::array<TileIdRow, 3>& rows_;
    std::int64_t u_first_;
    std::int64_t width_;
    std::int64_t row_ = 0;
    bool started_ = false;
    std::array<bool, 3> stale_{true, true, true};
};

struct Pass {
    const PassInputs& in;
    const Projection& p;
    Sampler& sampler;
    DrawScratch& scratch;
    NeighbourIds& neighbours;
    bool surface;
    std::uint32_t tile_px; // tw
    float lift_unit;       // L
    const BldgProto* last_proto = nullptr;
    const ProtoSprites* last_set = nullptr;
    // The tile whose own ids are in scratch.own_ids, when they are.
    bool own_known = false;
    // The pixel size of the last image size placed: neighbouring sprites mostly share their images.
    std::uint32_t sized_width = 0;
    std::uint32_t sized_height = 0;
    std::uint32_t pixel_width = 0;
    std::uint32_t pixel_height = 0;
};

struct Placement {
    std::int64_t left = 0;
    std::int64_t top = 0;
    std::uint32_t w = 0;
    std::uint32_t h = 0;
};

std::int64_t screen_x_at(const Projection& p, std::int64_t u, std::int64_t v) {
    return screen_int(p.screen_x(Projection::px(static_cast<double>(u), static_cast<double>(v))));
}

std::int64_t screen_q_at(const Projection& p, std::int64_t u, std::int64_t v) {
    return screen_int(p.screen_y(Projection::q(static_cast<double>(u), static_cast<double>(v))));
}

// Whether view tile (u, v) lies left of or above the band a pass draws (the pass skips it).
bool before_band(const Projection& p, std::int64_t u, std::int64_t v, std::int64_t tw, std::int64_t mh) {
    return screen_x_at(p, u, v) < -tw || screen_q_at(p, u, v) < -mh;
}

// The first u in [u0, u1 + 1] of row v not before the band. Both screen coordinates grow with u (each
// rounding step keeps the order), so the skipped tiles are exactly those below the answer: it is
// estimated from the projection and then settled by testing its neighbours, which keeps it exact
// whatever the estimate (NaN and far-off guesses only cost steps).
std::int64_t first_in_row(const Projection& p, std::int64_t u0, std::int64_t u1, std::int64_t v,
                          std::int64_t tw, std::int64_t mh) {
    const double vd = static_cast<double>(v);
    const double by_x =
        ((static_cast<double>(-tw) - 0.5 - p.half_width) / p.scale + p.origin_x + Projection::kC * vd) /
        Projection::kA;
    const double by_y = ((static_cast<double>(-mh) - 0.5 - p.half_height) / p.scale + p.origin_y -
                         Projection::kD * vd + 0.5 * Projection::kB) /
                        Projection::kB;
    const double guess = std::floor(std::max(by_x, by_y)) - 1.0;
    std::int64_t u = u0;
    if (guess > static_cast<double>(u0)) {
        u = guess >= static_cast<double>(u1) ? u1 : static_cast<std::int64_t>(guess);
    }
    while (u > u0 && !before_band(p, u - 1, v, tw, mh))
        --u;
    while (u <= u1 && before_band(p, u, v, tw, mh))
        ++u;
    return u;
}

draw::PixelRect rect(std::int64_t x, std::int64_t width, std::int64_t y, std::int64_t height) {
    return {clamp_to_i32(x), clamp_to_i32(width), clamp_to_i32(y), clamp_to_i32(height)};
}

// The screen point of view tile (u, v) that the pass has computed already, passed to `place`.
struct KnownCorner {
    std::int64_t u = 0;
    std::int64_t v = 0;
    std::int64_t sx = 0; // screen_x_at(u, v)
    std::int64_t sy = 0; // screen_q_at(u, v)
};

// An image's width and height in pixels at the projection's scale.
struct PixelSize {
    std::uint32_t w = 0;
    std::uint32_t h = 0;
};

PixelSize pixel_size_of(const Projection& p, const SpriteImage& image) {
    return {pixel_size(image.width, p.scale), pixel_size(image.height, p.scale)};
}

// The screen position of an item's image: it stands on the footprint's lowest corner (surface) or hangs
// from its highest corner (underground), starting at its leftmost corner.
Placement place(const Projection& p, const SpriteItem& item, PixelSize size, bool surface,
                const KnownCorner* known = nullptr) {
    if (!item.proto->econ_proto)
        broken_invariant(fmt::format("prototype '{}' has no economy", item.proto->name));
    // N × N world tiles from the first corner; widths beyond any world are clamped, not wrapped.
    const auto n =
        static_cast<std::int64_t>(std::min<std::uint64_t>(item.proto->econ_proto->width, 1ull << 32));
    const ViewTile a = world_to_view(item.x, item.y, p.rotation);
    const ViewTile b =
        n == 1 ? a : world_to_view(std::int64_t{item.x} + n - 1, std::int64_t{item.y} + n - 1, p.rotation);
    const std::int64_t xmin = std::min(a.u, b.u);
    const std::int64_t xmax = std::max(a.u, b.u);
    const std::int64_t ymin = std::min(a.v, b.v);
    const std::int64_t ymax = std::max(a.v, b.v);

    // A one-tile item on the pass's own tile (the common case) reuses the pass's conversions.
    const bool at_known =
        known != nullptr && xmin == xmax && ymin == ymax && xmin == known->u && ymax == known->v;
    Placement out;
    out.left = at_known ? known->sx : screen_x_at(p, xmin, ymax);
    out.h = size.h;
    out.w = size.w;
    if (surface) {
        out.top = (at_known ? known->sy : screen_q_at(p, xmax, ymax)) - out.h;
    } else {
        out.top = screen_int(
            p.screen_y(Projection::py(static_cast<double>(xmin), static_cast<double>(ymin) - 1.0)));
    }
    return out;
}

// The image in place (no copy: the pass reads it once per sprite), or nullptr without the layer or
// when that view's file could not be used.
const SpriteImage* building_image(const std::optional<SpriteLayer>& layer, std::uint8_t view_rotation,
                                  std::uint8_t item_rotation) {
    if (!layer) return nullptr;
    const SpriteImage& image = layer->images[static_cast<unsigned>(view_rotation - item_rotation) & 3u];
    return image.drawable() ? &image : nullptr;
}

// The rows a building under construction hides from the top of its image. Its lot shows from the moment
// it is placed, even while time stands still and the work cannot start: the rows of the footprint's own
// rhombus (as tall as the image is wide, squashed by the projection) stay; the rest rises with the work.
std::int64_t hidden_rows(const Placement& at, float fraction) {
    const float rows = static_cast<float>(at.h) + 2.0f;
    const float lot = std::min(rows, static_cast<float>(at.w) * static_cast<float>(tile_geometry().squash));
    return trunc_to_i32((rows - lot) * (1.0f - fraction) + 0.5f);
}

// The clip and image commands of one sprite whose image is chosen.
void emit_sprite(Pass& pass, const SpriteItem& item, const SpriteImage& image, std::int64_t u, std::int64_t v,
                 std::int64_t sx, std::int64_t sy) {
    const KnownCorner known{u, v, sx, sy};
    if (image.width != pass.sized_width || image.height != pass.sized_height || pass.pixel_width == 0) {
        const PixelSize size = pixel_size_of(pass.p, image);
        pass.sized_width = image.width;
        pass.sized_height = image.height;
        pass.pixel_width = size.w;
        pass.pixel_height = size.h;
    }
    const Placement at = place(pass.p, item, {pass.pixel_width, pass.pixel_height}, pass.surface, &known);
    // Most items have no lift and show whole; those give 0 through the general formulas too.
    const std::int64_t lift_px =
        item.lift == 0.0f ? 0 : trunc_to_i32(-std::round(item.lift * pass.lift_unit));
    const std::int64_t hidden = item.visible_fraction == 1.0f ? 0 : hidden_rows(at, item.visible_fraction);
    const std::int64_t h2 = std::int64_t{at.h} + 2;

    pass.in.queue.push(draw::SetClip{rect(sx, pass.tile_px, at.top + lift_px + hidden - 1, h2)});
    pass.in.queue.push(draw::DrawImage{rect(at.left - 1, std::int64_t{at.w} + 2, at.top + lift_px - 1, h2),
                                       item.gray ? image.gray_image : image.image,
                                       draw::Color::unpack(item.color), draw::YFrom::bottom});
}

// The prototype ids the sampler yields at view tile (u, v): kept for the pass once asked.
std::span<const std::uint64_t> ids_at(Pass& pass, std::int64_t u, std::int64_t v) {
    DrawScratch& scratch = pass.scratch;
    std::size_t column = 0;
    TileIdRow* row = pass.neighbours.kept(u, v, column);
    if (row != nullptr && row->begin[column] != TileIdRow::kUnknown)
        return {row->ids.data() + row->begin[column], row->ids.data() + row->end[column]};
    protos_at_tile(pass.sampler, pass.in.camera, u, v, scratch.probe, scratch.neighbour_ids);
    if (row == nullptr || row->ids.size() + scratch.neighbour_ids.size() >= TileIdRow::kUnknown)
        return scratch.neighbour_ids;
    row->begin[column] = static_cast<std::uint32_t>(row->ids.size());
    row->ids.insert(row->ids.end(), scratch.neighbour_ids.begin(), scratch.neighbour_ids.end());
    row->end[column] = static_cast<std::uint32_t>(row->ids.size());
    return {row->ids.data() + row->begin[column], row->ids.data() + row->end[column]};
}

// network_neighbour_flags for a piece the pass draws: its own ids are those of the tile's items, which
// the pass holds already, and its neighbours' come from the kept rows.
Connections pass_neighbour_flags(Pass& pass, std::int64_t u, std::int64_t v) {
    DrawScratch& scratch = pass.scratch;
    if (!pass.own_known) {
        sprite_ids(scratch.items, scratch.own_ids);
        pass.own_known = true;
    }
    Connections out{};
    for (std::size_t d = 0; d < kDirections.size(); ++d)
        out[d] =
            shares_a_prototype(scratch.own_ids, ids_at(pass, u + kDirections[d][0], v + kDirections[d][1]));
    return out;
}

void draw_sprite(Pass& pass, const SpriteItem& item, std::int64_t u, std::int64_t v, TilePos world,
                 std::int64_t sx, std::int64_t sy) {
    // Neighbouring tiles mostly show the same prototypes: the last set found is kept for the pass
    // (keyed by the prototype's address, which cannot be reused meanwhile: its set holds it).
    if (item.proto.get() != pass.last_proto) {
        pass.last_set = &pass.in.sets.at(item.proto->id);
        pass.last_proto = item.proto.get();
    }
    const ProtoSprites& set = *pass.last_set;
    if (const auto* net = std::get_if<NetworkSprites>(&set.sprites)) {
        const Connections flags = pass_neighbour_flags(pass, u, v);
        const bool hard = pass.sampler.hard_elbow_at(world.x, world.y);
        if (const std::optional<SpriteImage> image = net->select_image(flags, pass.surface, hard))
            emit_sprite(pass, item, *image, u, v, sx, sy);
    } else {
        const auto& b = std::get<BuildingSprites>(set.sprites);
        const auto& layer = pass.surface ? (item.cars ? b.above_cars : b.above) : b.under;
        if (const SpriteImage* image = building_image(layer, pass.p.rotation, item.rotation))
            emit_sprite(pass, item, *image, u, v, sx, sy);
    }
}

void draw_text(Pass& pass, const TextItem& item, std::int64_t u, std::int64_t v) {
    const Projection& p = pass.p;
    const auto point = [&](std::int64_t pu, std::int64_t pv) {
        return std::array<std::int64_t, 2>{screen_x_at(p, pu, pv), screen_q_at(p, pu, pv)};
    };
    const auto p1 = point(u, v - 1);
    const auto p2 = point(u, v);
    const auto p3 = point(u + 1, v);
    const auto p4 = point(u + 1, v - 1);
    const std::int64_t ml_x = (p1[0] + p2[0]) / 2;
    const std::int64_t ml_y = (p1[1] + p2[1]) / 2;
    const std::int64_t mr_x = (p3[0] + p4[0]) / 2;
    const std::int64_t mr_y = (p3[1] + p4[1]) / 2;
    const std::int64_t th = pixel_size(kTextHeight, p.scale);

    const std::uint64_t slot = pass.in.texts.intern(pass.in.queue, item.text);
    pass.in.queue.push(draw::DrawText{rect(ml_x, mr_x - ml_x, ml_y - th, mr_y - ml_y), slot,
                                      draw::Color::unpack(0xFFFFFFFF), draw::XFrom::center});
    pass.in.texts.release(pass.in.queue, slot);
}

} // namespace

void protos_at_tile(Sampler& sampler, const CameraView& camera, std::int64_t u, std::int64_t v,
                    std::vector<DrawItem>& probe, std::vector<std::uint64_t>& out) {
    probe.clear();
    const TilePos t = view_to_world(u, v, camera.rotation());
    sampler.draw(t.x, t.y, probe);
    sprite_ids(probe, out);
    probe.clear();
}

std::vector<std::uint64_t> protos_at_tile(Sampler& sampler, const CameraView& camera, std::int64_t u,
                                          std::int64_t v) {
    std::vector<DrawItem> probe;
    std::vector<std::uint64_t> out;
    protos_at_tile(sampler, camera, u, v, probe, out);
    return out;
}

Connections network_neighbour_flags(Sampler& sampler, const CameraView& camera, std::int64_t u,
                                    std::int64_t v, const SpriteItem* item, DrawScratch& scratch) {
    if (item != nullptr) {
        scratch.own_ids.clear();
        scratch.own_ids.push_back(item->proto->id);
    } else {
        protos_at_tile(sampler, camera, u, v, scratch.probe, scratch.own_ids);
    }
    Connections out{};
    for (std::size_t d = 0; d < kDirections.size(); ++d) {
        protos_at_tile(sampler, camera, u + kDirections[d][0], v + kDirections[d][1], scratch.probe,
                       scratch.neighbour_ids);
        out[d] = shares_a_prototype(scratch.own_ids, scratch.neighbour_ids);
    }
    return out;
}

void draw_world(const PassInputs& in, Sampler& sampler, std::uint32_t max_above_height,
                std::uint32_t max_under_height, bool surface, DrawScratch& scratch) {
    const Projection p(in.camera);
    const std::uint32_t m = std::min(surface ? max_above_height : max_under_height, kMaxMargin);
    const std::int64_t tw = pixel_size(kTileWidth, p.scale);
    const std::int64_t mh = pixel_size(m, p.scale);
    const double w = p.width;
    const double h = p.height;
    const double twd = static_cast<double>(tw);
    const double mhd = static_cast<double>(mh);
    const std::int64_t u0 = p.view_tile_at(-twd, -mhd).u;
    const std::int64_t v0 = p.view_tile_at(w + twd, -mhd).v;
    const std::int64_t u1 = p.view_tile_at(w + twd, h + mhd).u;
    const std::int64_t v1 = p.view_tile_at(-twd, h + mhd).v;

    NeighbourIds neighbours(scratch.id_rows, u0 - 1, u1 + 1);
    Pass pass{in,
              p,
              sampler,
              scratch,
              neighbours,
              surface,
              static_cast<std::uint32_t>(tw),
              static_cast<float>(pixel_size(kLiftUnit, p.scale))};
    if (v0 <= v1 && u0 <= u1) {
        for (std::int64_t v = v0; v <= v1; ++v) {
            neighbours.enter_row(v);
            for (std::int64_t u = first_in_row(p, u0, u1, v, tw, mh); u <= u1; ++u) {
                const std::int64_t sx = screen_x_at(p, u, v);
                const std::int64_t sy = screen_q_at(p, u, v);
                if (sx < -tw) continue;
                if (sx >= std::int64_t{p.width}) break;
                if (sy < -mh) continue;
                if (sy - mh >= std::int64_t{p.height}) break;
                const TilePos world = view_to_world(u, v, p.rotation);
                scratch.items.clear();
                sampler.draw(world.x, world.y, scratch.items);
                pass.own_known = false;
                for (const DrawItem& item : scratch.items) {
                    if (const auto* s = std::get_if<SpriteItem>(&item)) {
                        if (!s->proto) broken_invariant("sprite item without prototype");
                        draw_sprite(pass, *s, u, v, world, sx, sy);
                    } else {
                        draw_text(pass, std::get<TextItem>(item), u, v);
                    }
                }
            }
        }
    }
    in.queue.push(draw::SetClip{std::nullopt});
    scratch.items.clear();
}

void draw_world(const PassInputs& in, Sampler& sampler, std::uint32_t max_above_height,
                std::uint32_t max_under_height, bool surface) {
    DrawScratch scratch;
    draw_world(in, sampler, max_above_height, max_under_height, surface, scratch);
}

void draw_proto_at_tile(const PassInputs& in, Sampler& world, const SpriteItem& item, std::uint32_t color,
                        const std::optional<Connections>& connections, bool surface, bool hard_elbow,
                        DrawScratch& scratch) {
    if (!item.proto) broken_invariant("sprite item without prototype");
    const Projection p(in.camera);
    const ProtoSprites& set = in.sets.at(item.proto->id);
    std::optional<SpriteImage> image;
    if (const auto* net = std::get_if<NetworkSprites>(&set.sprites)) {
        const ViewTile at = world_to_view(item.x, item.y, p.rotation);
        Connections flags = network_neighbour_flags(world, in.camera, at.u, at.v, &item, scratch);
        if (connections) {
            for (std::size_t d = 0; d < kDirections.size(); ++d) {
                if (!(*connections)[d]) continue;
                const ViewTile turned = world_to_view(kDirections[d][0], kDirections[d][1], p.rotation);
                for (std::size_t k = 0; k < kDirections.size(); ++k) {
                    if (kDirections[k][0] == turned.u && kDirections[k][1] == turned.v) flags[k] = true;
                }
            }
        }
        image = net->select_image(flags, surface, hard_elbow);
    } else {
        const auto& b = std::get<BuildingSprites>(set.sprites);
        if (const SpriteImage* found =
                building_image(surface ? b.above_cars : b.under, p.rotation, item.rotation))
            image = *found;
    }
    if (!image) return;
    const Placement at = place(p, item, pixel_size_of(p, *image), surface);
    in.queue.push(
        draw::DrawImage{rect(at.left - 1, std::int64_t{at.w} + 2, at.top - 1, std::int64_t{at.h} + 2),
                        image->image, draw::Color::unpack(color), draw::YFrom::bottom});
}

} // namespace quarvane::world_view
