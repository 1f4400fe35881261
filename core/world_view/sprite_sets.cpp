/*
 * Loads the measured sprite images of every prototype and picks the image for a network tile.
 * EntireProtos::create walks the prototypes in id order and calls load_sprite_set for each; a base
 * name ending in ".x.bldg" loads seven piece shapes from the shared stem, any other loads one
 * building. A building loads its three layers, and a layer loads four views only when its view 0
 * file exists. load_image reads the PNG header before registering anything, so an unusable file
 * becomes a default, undrawable SpriteImage. select_image turns the four connection flags into a
 * piece and a view index.
 */
#include "core/world_view/sprite_sets.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "core/base/broken_invariant.h"
#include "core/base/log_line.h"
#include "core/world_view/png_header.h"

namespace quarvane::world_view {

namespace {

// The suffix that marks a network prototype; cutting it off gives the stem that the seven piece
// names are built on.
constexpr std::string_view kNetworkSuffix = ".x.bldg";

// The line that tells why an installed image is left undrawn.
std::string unusable_image_line(const std::string& path, const PngHeaderResult& header) {
    // The info case breaks out to the generic line after the switch, as does any value not listed.
    switch (*header.error) {
    case PngHeaderError::open:
        return fmt::format("Can't open '{}'", path);
    case PngHeaderError::info:
        break;
    case PngHeaderError::too_large:
        // Reports the measured size together with the bound text, so the line shows by how much
        // the image is too large.
        return fmt::format("Image '{}' is {} x {} pixels, more than {}", path, header.size->width,
                           header.size->height, image_bound_text(header.size->width, header.size->height));
    }
    return fmt::format("Can't get PNG info for '{}'", path);
}

SpriteImage load_image(const std::string& path, draw::DrawQueue& queue, draw::ImageRegistry& registry) {
    const PngHeaderResult header = read_png_size(path);
    if (!header.usable()) {
        // A broken or hostile file of the installation costs one picture, not the game: it is never
        // handed to the renderer, so nothing decodes it.
        print_err("{}", unusable_image_line(path, header));
        return SpriteImage{};
    }
    SpriteImage image;
    // The same file is registered twice, plain and under the "$gray" key; width and height come
    // from the header read above, not from the registry.
    image.image = registry.get_or_load(queue, path);
    image.gray_image = registry.get_or_load(queue, path + "$gray");
    image.width = header.size->width;
    image.height = header.size->height;
    return image;
}

std::optional<SpriteLayer> load_layer(const std::string& base_name, std::string_view layer,
                                      draw::DrawQueue& queue, draw::ImageRegistry& registry) {
    std::error_code ec;
    // Only view 0 decides whether the layer exists; a later view that is missing fails in
    // load_image and leaves that slot undrawable.
    const auto first = fmt::format("{}.0.{}.png", base_name, layer);
    const auto status = std::filesystem::status(first, ec);
    // A status error counts as a missing file, so the layer is simply absent.
    if (ec || !std::filesystem::exists(status)) return std::nullopt;
    SpriteLayer out;
    // View 0 is loaded through load_image as well, so its header is checked like the other three.
    for (int n = 0; n < 4; ++n) {
        out.images[static_cast<std::size_t>(n)] =
            load_image(fmt::format("{}.{}.{}.png", base_name, n, layer), queue, registry);
    }
    return out;
}

BuildingSprites load_building(const std::string& base_name, draw::DrawQueue& queue,
                              draw::ImageRegistry& registry) {
    BuildingSprites out;
    // Each layer is optional on its own; a building may have, for example, only "under".
    out.above = load_layer(base_name, "above", queue, registry);
    out.above_cars = load_layer(base_name, "above.cars", queue, registry);
    out.under = load_layer(base_name, "under", queue, registry);
    return out;
}

} // namespace

std::uint32_t SpriteLayer::max_height() const {
    std::uint32_t h = 0;
    // Undrawable images keep height 0 and so never raise the maximum.
    for (const auto& image : images)
        h = std::max(h, image.height);
    return h;
}

std::uint32_t BuildingSprites::max_height(bool surface) const {
    const auto& l = layer(surface);
    // An absent layer gives 0, so it adds nothing to the tallest height of EntireProtos.
    return l ? l->max_height() : 0;
}

std::uint32_t NetworkSprites::max_height(bool surface) const {
    std::uint32_t h = 0;
    for (const BuildingSprites* piece : {&t, &x, &straight, &elbow, &end, &solo})
        h = std::max(h, piece->max_height(surface));
    return h;
}

std::optional<SpriteImage> NetworkSprites::select_image(const Connections& connections, bool surface,
                                                        bool hard) const {
    // The hard elbow is used only when it is asked for and has the layer for this surface;
    // otherwise the ordinary elbow and its bias are used.
    const bool use_hard = hard && hard_elbow.layer(surface).has_value();
    const BuildingSprites& elbow_piece = use_hard ? hard_elbow : elbow;
    const std::uint8_t elbow_bias = use_hard ? biases.hard_elbow : biases.elbow;
    // Adds quarter turns to a bias in 8 bits; only the low two bits of the sum are used, so
    // wrapping does no harm.
    const auto k8 = [](int bias, int turns) { return static_cast<std::uint8_t>(bias + turns); };

    // For example, connections {false, true, false, true} give 4 | 1 = 0b0101, which selects the
    // elbow with its bias alone.
    const unsigned mask = (connections[0] ? 8u : 0u) | (connections[1] ? 4u : 0u) |
                          (connections[2] ? 2u : 0u) | (connections[3] ? 1u : 0u);
    const BuildingSprites* piece = &x;
    std::uint8_t k = 0;
    // Bits: 8 toward (0, -1), 4 toward (0, +1), 2 toward (-1, 0), 1 toward (+1, 0).
    switch (mask) {
    case 0b0000:
        // With no connections, solo is used if it has this layer, else x with k = 0.
        piece = solo.layer(surface) ? &solo : &x;
        break;
    case 0b0100:
        piece = &end, k = k8(biases.end, 1);
        break;
    case 0b1000:
        piece = &end, k = k8(biases.end, 3);
        break;
    case 0b1100:
        piece = &straight, k = k8(biases.straight, 1);
        break;
    case 0b0001:
        piece = &end, k = biases.end;
        break;
    case 0b0101:
        piece = &elbow_piece, k = elbow_bias;
        break;
    case 0b1001:
        piece = &elbow_piece, k = k8(elbow_bias, 3);
        break;
    case 0b1101:
        piece = &t, k = k8(biases.t, 1);
        break;
    case 0b0010:
        piece = &end, k = k8(biases.end, 2);
        break;
    case 0b0110:
        piece = &elbow_piece, k = k8(elbow_bias, 1);
        break;
    case 0b1010:
        piece = &elbow_piece, k = k8(elbow_bias, 2);
        break;
    case 0b1110:
        piece = &t, k = k8(biases.t, 3);
        break;
    case 0b0011:
        piece = &straight, k = biases.straight;
        break;
    case 0b0111:
        piece = &t, k = k8(biases.t, 2);
        break;
    case 0b1011:
        piece = &t, k = biases.t;
        break;
    // Only 0b1111 reaches here, because the other fifteen masks all have a case.
    default: // connected on all four sides
        piece = &x, k = 0;
        break;
    }
    const auto& layer = piece->layer(surface);
    if (!layer) return std::nullopt;
    // The view index counts the turns backwards: k = 1 gives image 3, k = 2 gives image 2, k = 0
    // or 4 gives image 0.
    const SpriteImage& image = layer->images[(4u - (k & 3u)) & 3u];
    // A view that failed to load yields none rather than an image the renderer cannot draw.
    if (!image.drawable()) return std::nullopt;
    return image;
}

std::uint32_t ProtoSprites::max_height(bool surface) const {
    return std::visit([&](const auto& s) { return s.max_height(surface); }, sprites);
}

SpriteSet load_sprite_set(const std::string& base_name, draw::DrawQueue& queue, draw::ImageRegistry& registry,
                          const PuzzleBiases& biases) {
    // A plain building gets one BuildingSprites and no biases.
    if (!base_name.ends_with(kNetworkSuffix)) return load_building(base_name, queue, registry);
    // For example, "a/road.x.bldg" gives the stem "a/road", and the pieces load from
    // "a/road.t.bldg", "a/road.x.bldg" and the others.
    const std::string stem = base_name.substr(0, base_name.size() - kNetworkSuffix.size());
    NetworkSprites out;
    out.t = load_building(stem + ".t.bldg", queue, registry);
    out.x = load_building(stem + ".x.bldg", queue, registry);
    out.straight = load_building(stem + ".straight.bldg", queue, registry);
    out.elbow = load_building(stem + ".elbow.bldg", queue, registry);
    out.hard_elbow = load_building(stem + ".hard-elbow.bldg", queue, registry);
    out.end = load_building(stem + ".end.bldg", queue, registry);
    out.solo = load_building(stem + ".solo.bldg", queue, registry);
    // The biases turn the piece views in select_image; they come from the prototype.
    out.biases = biases;
    return out;
}

EntireProtos EntireProtos::create(AllProtosRef prototypes, draw::DrawQueue& queue,
                                  draw::ImageRegistry& registry) {
    EntireProtos out;
    out.sets_.reserve(prototypes->protos.size());
    for (std::size_t i = 0; i < prototypes->protos.size(); ++i) {
        const BldgProtoRef& proto = prototypes->protos[i];
        // sets_ is indexed by id in at() and get(), so position i must hold prototype i; a null
        // entry or an id out of place stops the program.
        if (!proto || proto->id != i) broken_invariant(fmt::format("prototype {} is out of id order", i));
        auto set = std::make_shared<ProtoSprites>(ProtoSprites{
            load_sprite_set(proto->full_bldg_path, queue, registry, proto->puzzle_biases), proto});
        // Both maxima run over all sets; a set lacking a layer adds 0.
        out.max_above_height_ = std::max(out.max_above_height_, set->max_height(true));
        out.max_under_height_ = std::max(out.max_under_height_, set->max_height(false));
        out.sets_.push_back(std::move(set));
    }
    // The prototypes are moved in only after the loop, because the loop still reads
    // prototypes->protos.
    out.prototypes_ = std::move(prototypes);
    return out;
}

ProtoSpritesRef EntireProtos::get(std::string_view name) const {
    // A default-constructed EntireProtos has no prototypes and returns none for any name.
    if (!prototypes_) return nullptr;
    const auto it = prototypes_->by_name.find(name);
    // An unknown name or a null map entry gives none; only a known id beyond sets_ counts as a
    // broken invariant.
    if (it == prototypes_->by_name.end() || !it->second) return nullptr;
    const std::uint64_t id = it->second->id;
    if (id >= sets_.size()) broken_invariant(fmt::format("prototype id {} has no sprite set", id));
    return sets_[id];
}

// Reached from at() when the id lies past the end of sets_.
void EntireProtos::no_set(std::uint64_t id) {
    broken_invariant(fmt::format("prototype id {} has no sprite set", id));
}

} // namespace quarvane::world_view
