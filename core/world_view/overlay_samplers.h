#pragma once

// The ten map overlays: each colours the tiles that carry its data with a translucent square.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "core/front_state/front_state.h"
#include "core/world_view/draw_item.h"
#include "core/world_view/overlay_kind.h"

namespace quarvane::world_view {

using front_state::FrontState;
using front_state::TileMap;
using front_state::TileSet;
using front_state::VisualTraffic;
using front_state::VisualUtilNetworks;

// Green at 0, yellow in the middle, red at 255; opaque.
std::uint32_t red_green_ramp(std::uint8_t t);
// The ramp's colour with alpha 0 (ready for an alpha of the caller's).
std::uint32_t red_green_rgb(std::uint8_t t);

// Road traffic: the total intensity on the ramp, alpha 0x7F.
class SamplerDefault final : public Sampler {
public:
    SamplerDefault(BldgProtoRef square, const TileMap<VisualTraffic>& traffic)
        : square_(std::move(square)), traffic_(traffic) {}
    void draw(std::int32_t x, std::int32_t y, std::vector<DrawItem>& items) override;

private:
    BldgProtoRef square_;
    const TileMap<VisualTraffic>& traffic_;
};

// The recheck queue: yellow growing with the number of keys a tile is queued under, a red marker on
// burst roots.
class SamplerRechecks final : public Sampler {
public:
    SamplerRechecks(BldgProtoRef square, BldgProtoRef marker, const std::map<Footprint, TileSet>& queued,
                    const TileSet& roots)
        : square_(std::move(square)), marker_(std::move(marker)), queued_(queued), roots_(roots) {}
    void draw(std::int32_t x, std::int32_t y, std::vector<DrawItem>& items) override;

private:
    BldgProtoRef square_;
    BldgProtoRef marker_;
    const std::map<Footprint, TileSet>& queued_;
    const TileSet& roots_;
};

// One utility's networks: green when idle, red when full or without capacity; reaches three tiles
// beyond the network's own tiles. Given the networks' reach blocks, a tile with no network tile within
// reach is answered from its block (remembered between neighbouring tiles) instead of a 29-tile search.
class SamplerUtilUsage final : public Sampler {
public:
    SamplerUtilUsage(const VisualUtilNetworks& networks, BldgProtoRef square,
                     const front_state::ReachBlocks* blocks = nullptr)
        : networks_(networks), square_(std::move(square)), blocks_(blocks) {}
    void draw(std::int32_t x, std::int32_t y, std::vector<DrawItem>& items) override;

private:
    const VisualUtilNetworks& networks_;
    BldgProtoRef square_;
    const front_state::ReachBlocks* blocks_;
    bool block_known_ = false;
    TilePos block_{};
    const front_state::ReachBlocks::Block* block_found_ = nullptr;
};

// The influences that are good to have (fire safety, healthcare, crime safety, education) and
// pollution: a square whose alpha grows with the value, and every building that emits the influence.
enum class Influence : std::uint8_t { pollution, fire_safety, healthcare, crime_safety, education };

class SamplerInfluence final : public Sampler {
public:
    SamplerInfluence(Influence influence, BldgProtoRef square, const FrontState& front);
    void draw(std::int32_t x, std::int32_t y, std::vector<DrawItem>& items) override;

private:
    Influence influence_;
    BldgProtoRef square_;
    const FrontState& front_;
    const TileMap<std::int32_t>& values_; // the influence's map in the front state
};

// The square's colour of influence value v (v = 0 is never stored).
std::uint32_t influence_color(Influence influence, std::int32_t v);
// The utility square's colour of a network.
std::uint32_t util_usage_color(std::uint64_t usage, std::uint64_t capacity);

// The sampler of an overlay, borrowing the data for one pass; none for `OverlayKind::none` (or any
// byte above it).
std::unique_ptr<Sampler> make_sampler(OverlayKind kind, const FrontState& front,
                                      const TileMap<VisualTraffic>& traffic,
                                      const std::array<const VisualUtilNetworks*, 3>& util_networks,
                                      const std::map<Footprint, TileSet>& queued_rechecks,
                                      const TileSet& recheck_roots, const BldgProtoRef& square,
                                      const BldgProtoRef& marker);
// Calls fn(Sampler&) with the overlay's sampler built in place, reading every table from the front
// state (the frame's way: nothing is allocated); nothing happens for `none` or any byte above it.
template <class Fn>
void with_overlay_sampler(OverlayKind kind, const FrontState& front, const BldgProtoRef& square,
                          const BldgProtoRef& marker, Fn&& fn) {
    switch (kind) {
    case OverlayKind::road_traffic: {
        SamplerDefault s(square, front.traffic());
        fn(s);
        return;
    }
    case OverlayKind::recheck_queue: {
        SamplerRechecks s(square, marker, front.recheck_queue(), front.rechecked_from_queue());
        fn(s);
        return;
    }
    case OverlayKind::water:
    case OverlayKind::sewer:
    case OverlayKind::power: {
        constexpr UtilId kUtils[] = {UtilId::Water, UtilId::Sewer, UtilId::Power};
        const UtilId util = kUtils[static_cast<int>(kind) - static_cast<int>(OverlayKind::water)];
        SamplerUtilUsage s(front.util_networks(util), square, &front.util_reach_blocks(util));
        fn(s);
        return;
    }
    case OverlayKind::pollution:
    case OverlayKind::fire_safety:
    case OverlayKind::healthcare:
    case OverlayKind::crime_safety:
    case OverlayKind::education: {
        SamplerInfluence s(
            static_cast<Influence>(static_cast<int>(kind) - static_cast<int>(OverlayKind::pollution)), square,
            front);
        fn(s);
        return;
    }
    case OverlayKind::none:
        break;
    }
}

// The same, reading every table from the front state.
std::unique_ptr<Sampler> make_sampler(OverlayKind kind, const FrontState& front, const BldgProtoRef& square,
                                      const BldgProtoRef& marker);

} // namespace quarvane::world_view
