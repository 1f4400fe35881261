/*
 * Turns front-state figures into translucent overlay sprites: each sampler's draw is asked about
 * one tile and appends zero, one or two items to the caller's list. Traffic, utility usage and
 * rechecks colour a square sprite by a ramp or a count, and influence samplers may also add the
 * emitting building's own sprite. make_sampler chooses the class from the overlay kind, and its
 * short overload gathers the inputs from the front state itself. SamplerUtilUsage keeps its last
 * block lookup between calls, so tiles in the same block share one lookup.
 */
#include "core/world_view/overlay_samplers.h"

#include <algorithm>

namespace quarvane::world_view {

namespace {

// Only prototype, position and colour are set; every other sprite field keeps its default.
SpriteItem square_item(const BldgProtoRef& square, std::int32_t x, std::int32_t y, std::uint32_t color) {
    SpriteItem item;
    item.proto = square;
    item.x = x;
    item.y = y;
    item.color = color;
    return item;
}

// Education, and any value not listed, falls through to the final return.
const TileMap<std::int32_t>& influence_map(const FrontState& front, Influence influence) {
    const auto& city = front.city();
    switch (influence) {
    case Influence::pollution:
        return city.pollution;
    case Influence::fire_safety:
        return city.fire_safety;
    case Influence::healthcare:
        return city.healthcare;
    case Influence::crime_safety:
        return city.crime_safety;
    case Influence::education:
        break;
    }
    return city.education;
}

// Picks the prototype's own emission for the influence; education and any unlisted value fall
// through to education.
const std::optional<AoeImpact>& influence_impact(const BldgProto& proto, Influence influence) {
    switch (influence) {
    case Influence::pollution:
        return proto.pollution;
    case Influence::fire_safety:
        return proto.fire_safety;
    case Influence::healthcare:
        return proto.healthcare;
    case Influence::crime_safety:
        return proto.crime_safety;
    case Influence::education:
        break;
    }
    return proto.education;
}

} // namespace

// With d = 2t, red climbs while green stays full up to t = 127 (254, 255); from t = 128 red is
// full and green falls, reaching (255, 0) at t = 255. Red lands in the low byte and green in the
// next.
std::uint32_t red_green_rgb(std::uint8_t t) {
    const std::uint32_t d = 2u * t;
    const std::uint32_t red = std::min(d, 255u);
    const std::uint32_t green = std::min(510u - d, 255u);
    return green << 8 | red;
}

// The same colour, fully opaque.
std::uint32_t red_green_ramp(std::uint8_t t) {
    return 0xFF000000u | red_green_rgb(t);
}

std::uint32_t util_usage_color(std::uint64_t usage, std::uint64_t capacity) {
    // Zero capacity leaves d at 510: full red and no green.
    std::uint32_t d = 510;
    if (capacity != 0) {
        // In 128 bits: a 64-bit product wraps for huge usage and would show an overloaded network green.
        const unsigned __int128 share = static_cast<unsigned __int128>(usage) * 255u / capacity;
        // Usage 50 of 100 gives share 127 and d 254; usage 300 of 100 is clamped to 255, giving d
        // 510 and full red.
        d = 2u * static_cast<std::uint32_t>(std::min<unsigned __int128>(share, 255u));
    }
    const std::uint32_t red = std::min(d, 255u);
    const std::uint32_t green = std::min(510u - d, 255u);
    // A fixed alpha of 0x47, fainter than the 0x7F of the traffic squares.
    return 0x47000000u | green << 8 | red;
}

std::uint32_t influence_color(Influence influence, std::int32_t v) {
    const bool pollution = influence == Influence::pollution;
    // A zero value gets alpha 0 either way; the sign test only decides the colour, and pollution
    // counts zero on the positive side.
    const bool positive = pollution ? v >= 0 : v >= 1;
    // In 64 bits: 159 × v overflows 32 bits for |v| above 13.5 million.
    const std::int64_t scaled = (positive ? 159 : -159) * std::int64_t{v} / 100;
    // Alpha is 1.59 × |v| capped at 159: a value of 50 gives 79, and 200 gives 159.
    const auto alpha = static_cast<std::uint32_t>(std::clamp<std::int64_t>(scaled, 0, 159));
    // Pollution reverses the sense: positive pollution uses the low byte, as the other influences
    // do for their non-positive values.
    const bool green = pollution ? !positive : positive;
    return alpha << 24 | (green ? 0x00FF00u : 0x0000FFu);
}

void SamplerDefault::draw(std::int32_t x, std::int32_t y, std::vector<DrawItem>& items) {
    // Tiles without traffic data draw nothing.
    const auto it = traffic_.find(TilePos{x, y});
    if (it == traffic_.end()) return;
    items.emplace_back(
        square_item(square_, x, y, 0x7F000000u | red_green_rgb(it->second.total_volume_intensity)));
}

void SamplerRechecks::draw(std::int32_t x, std::int32_t y, std::vector<DrawItem>& items) {
    const TilePos tile{x, y};
    std::uint32_t a = 0;
    for (const auto& [key, tiles] : queued_) {
        // Each queued footprint set that holds the tile adds 47 alpha: 47, 94, 141, 188, 235, then
        // 255 for six or more.
        if (!tiles.empty() && tiles.contains(tile)) a = a <= 208 ? a + 47 : 255;
    }
    if (a > 0) items.emplace_back(square_item(square_, x, y, a << 24 | 0x00FFFFu));
    // Recheck roots also get a marker sprite, appended after the square.
    if (roots_.contains(tile)) items.emplace_back(square_item(marker_, x, y, 0xBF0000FFu));
}

void SamplerUtilUsage::draw(std::int32_t x, std::int32_t y, std::vector<DrawItem>& items) {
    const TilePos tile{x, y};
    const front_state::VisualUtilNetwork* network = nullptr;
    if (blocks_ != nullptr) {
        const TilePos block = front_state::ReachBlocks::block_of(tile);
        // Consecutive tiles in the same block reuse the last lookup; block_known_ makes the first
        // call look up whatever the block.
        if (!block_known_ || block != block_) {
            block_ = block;
            block_found_ = blocks_->find(block);
            block_known_ = true;
        }
        network = blocks_->network_near(networks_, tile, block_found_);
    } else {
        // Without reach blocks, the network is looked up tile by tile.
        network = networks_.network_near(tile);
    }
    if (network == nullptr) return;
    items.emplace_back(square_item(square_, x, y, util_usage_color(network->usage, network->capacity)));
}

// The influence map is chosen once here rather than on every draw.
SamplerInfluence::SamplerInfluence(Influence influence, BldgProtoRef square, const FrontState& front)
    : influence_(influence), square_(std::move(square)), front_(front),
      values_(influence_map(front, influence)) {}

void SamplerInfluence::draw(std::int32_t x, std::int32_t y, std::vector<DrawItem>& items) {
    // The square comes from the city map and the building sprite below is independent of it, so
    // one tile can yield both.
    if (const auto it = values_.find(TilePos{x, y}); it != values_.end())
        items.emplace_back(square_item(square_, x, y, influence_color(influence_, it->second)));
    // Few buildings emit anything: the building itself is only looked up where one may.
    if (!front_.influence_source_may_stand_at(x, y)) return;
    const auto at = front_.building_at(x, y);
    if (!at) return;
    const front_state::PlacedBuilding& b = *at->building;
    const auto& impact = influence_impact(*b.proto, influence_);
    // Only buildings with a positive emission intensity are shown; the sprite is placed at the
    // building's origin with its rotation.
    if (!impact || impact->intensity <= 0) return;
    SpriteItem item;
    item.proto = b.proto;
    item.x = b.origin.x;
    item.y = b.origin.y;
    item.rotation = b.rotation;
    items.emplace_back(std::move(item));
}

std::unique_ptr<Sampler> make_sampler(OverlayKind kind, const FrontState& front,
                                      const TileMap<VisualTraffic>& traffic,
                                      const std::array<const VisualUtilNetworks*, 3>& util_networks,
                                      const std::map<Footprint, TileSet>& queued_rechecks,
                                      const TileSet& recheck_roots, const BldgProtoRef& square,
                                      const BldgProtoRef& marker) {
    // Any kind not matched, none included, yields nullptr.
    switch (kind) {
    case OverlayKind::road_traffic:
        return std::make_unique<SamplerDefault>(square, traffic);
    case OverlayKind::recheck_queue:
        return std::make_unique<SamplerRechecks>(square, marker, queued_rechecks, recheck_roots);
    case OverlayKind::water:
    case OverlayKind::sewer:
    case OverlayKind::power: {
        // Water, sewer and power index util_networks at 0, 1 and 2; the chosen entry is
        // dereferenced.
        const auto i = static_cast<std::size_t>(kind) - static_cast<std::size_t>(OverlayKind::water);
        return std::make_unique<SamplerUtilUsage>(*util_networks[i], square);
    }
    case OverlayKind::pollution:
    case OverlayKind::fire_safety:
    case OverlayKind::healthcare:
    case OverlayKind::crime_safety:
    case OverlayKind::education: {
        // Pollution through education become 0 through 4, which are then cast to Influence.
        const auto i = static_cast<std::uint8_t>(kind) - static_cast<std::uint8_t>(OverlayKind::pollution);
        return std::make_unique<SamplerInfluence>(static_cast<Influence>(i), square, front);
    }
    case OverlayKind::none:
        break;
    }
    return nullptr;
}

std::unique_ptr<Sampler> make_sampler(OverlayKind kind, const FrontState& front, const BldgProtoRef& square,
                                      const BldgProtoRef& marker) {
    // Utility kinds take the path with reach blocks, so the cached block lookup is used; every
    // other kind goes through the full overload with the front state's own data.
    if (kind == OverlayKind::water || kind == OverlayKind::sewer || kind == OverlayKind::power) {
        constexpr UtilId kUtils[] = {UtilId::Water, UtilId::Sewer, UtilId::Power};
        const UtilId util = kUtils[static_cast<int>(kind) - static_cast<int>(OverlayKind::water)];
        return std::make_unique<SamplerUtilUsage>(front.util_networks(util), square,
                                                  &front.util_reach_blocks(util));
    }
    const std::array<const VisualUtilNetworks*, 3> nets{&front.util_networks(UtilId::Water),
                                                        &front.util_networks(UtilId::Sewer),
                                                        &front.util_networks(UtilId::Power)};
    return make_sampler(kind, front, front.traffic(), nets, front.recheck_queue(),
                        front.rechecked_from_queue(), square, marker);
}

} // namespace quarvane::world_view
