/*
 * Scaled and Tinted turn a request into a Key and look it up in the image's slot with Find, which
 * stamps the entry with the current frame. A found entry goes through Form, which makes its
 * missing texture or surface from the other. A new one goes through Add, where Scale draws the
 * source into a target texture with blending off and the tint as modulation, and ReadBack turns it
 * into a surface for blits. MakeRoom sweeps out entries unused this frame and the last, at most
 * once a frame. SeenInARow and AlphaVaries keep per-slot memory that decides when a tint gets an
 * entry.
 */
#include "render/scaled_image_cache.h"

#include <algorithm>
#include <cstring>

namespace {

// Sends drawing into a texture for its lifetime, then back to the target before it. Switching targets
// resets the clip and the viewport when the current target is a texture (from the window SDL keeps them
// itself): they are put back too.
struct TargetScope {
    // Target, clip and viewport are read before the switch, because switching to a texture resets
    // the last two.
    TargetScope(SDL_Renderer* renderer, SDL_Texture* texture)
        : renderer(renderer), target(SDL_GetRenderTarget(renderer)),
          clipped(SDL_RenderIsClipEnabled(renderer) == SDL_TRUE) {
        SDL_RenderGetClipRect(renderer, &clip);
        SDL_RenderGetViewport(renderer, &viewport);
        // When ok is false the texture could not become the target, but the destructor still
        // returns to the old one.
        ok = SDL_SetRenderTarget(renderer, texture) == 0;
    }
    ~TargetScope() {
        SDL_SetRenderTarget(renderer, target);
        if (target != nullptr) {
            SDL_RenderSetViewport(renderer, &viewport);
            SDL_RenderSetClipRect(renderer, clipped ? &clip : nullptr);
        }
    }
    TargetScope(const TargetScope&) = delete;
    TargetScope& operator=(const TargetScope&) = delete;

    SDL_Renderer* renderer;
    SDL_Texture* target;
    bool clipped;
    SDL_Rect clip{};
    SDL_Rect viewport{};
    bool ok = false;
};

} // namespace

ScaledImageCache::ScaledImageCache(SDL_Renderer* renderer, std::size_t budget)
    : renderer_(renderer), budget_(budget) {}

ScaledImageCache::~ScaledImageCache() {
    // Both forms of every entry, usable or not, are freed.
    for (auto& slot : slots_)
        for (Entry& entry : slot) {
            if (entry.texture != nullptr) SDL_DestroyTexture(entry.texture);
            if (entry.surface != nullptr) SDL_FreeSurface(entry.surface);
        }
}

bool ScaledImageCache::IsSoftwareRenderer(SDL_Renderer* renderer) {
    SDL_RendererInfo info;
    if (renderer == nullptr || SDL_GetRendererInfo(renderer, &info) != 0) return false;
    return (info.flags & SDL_RENDERER_SOFTWARE) != 0 && info.name != nullptr &&
           std::strcmp(info.name, "software") == 0;
}

ScaledImageCache::Copy ScaledImageCache::Scaled(std::size_t slot, SDL_Texture* source, int w, int h,
                                                bool blit) {
    if (source == nullptr || w <= 0 || h <= 0) return {};
    // The key takes the source's current scale mode, so changing it on the source makes a new
    // entry instead of reusing one scaled the other way; if the query fails, nearest stays.
    Key key{source, w, h, SDL_ScaleModeNearest, kUntinted};
    SDL_GetTextureScaleMode(source, &key.mode);
    if (Entry* entry = Find(slot, key)) return Form(slot, key, entry, blit, kUntinted);
    return Add(slot, key, blit, kUntinted);
}

ScaledImageCache::Copy ScaledImageCache::Tinted(std::size_t slot, SDL_Texture* source, int w, int h,
                                                std::uint32_t color, bool blit) {
    if (source == nullptr || w <= 0 || h <= 0 || color == kUntinted) return {};
    // This is the copy's modulation when only the colour was applied ahead: the tint's alpha with
    // white, so 0x800000FF gives 0x80FFFFFF.
    const std::uint32_t alpha_only = color | 0x00FFFFFFu;
    Key tinted{source, w, h, SDL_ScaleModeNearest, color};
    SDL_GetTextureScaleMode(source, &tinted.mode);
    Key opaque = tinted;
    // Example: 0x800000FF has the colour key 0xFF0000FF. A tint that is only an alpha, such as
    // 0x80FFFFFF, gives kUntinted and so has no colour entry.
    opaque.tint = color | 0xFF000000u;
    // A usable full-tint entry already holds both colour and alpha, so the copy takes no
    // modulation.
    if (Entry* entry = Find(slot, tinted); entry && Usable(*entry))
        return Form(slot, tinted, entry, blit, kUntinted);
    // The colour applied ahead, if it was: null, or an entry without pixels when SDL failed to scale it.
    const Entry* colour = opaque.tint == kUntinted ? nullptr : Find(slot, opaque);
    const bool colour_usable = colour != nullptr && Usable(*colour);
    const bool colour_kept = colour != nullptr;

    // Each tint is sighted with its alpha and, under an alpha modulation, without: the colour drawn in the
    // previous frame but not that alpha means an alpha that changes.
    const bool again = SeenInARow(slot, tinted);
    bool colour_again = again;
    // An opaque tint is its own colour key, so its one sighting serves both.
    if (color != opaque.tint) {
        colour_again = SeenInARow(slot, opaque);
        // Example: 0x800000FF in one frame and 0x900000FF in the next. The colour was drawn in a
        // row but this alpha was not, so the colour is marked as having a varying alpha.
        if (colour_again && !again) AlphaVaries(slot, opaque, true);
    }
    // The Find test keeps an entry that failed to scale from being scaled again each frame; a
    // failed Add falls through to the colour.
    if (again && !AlphaVaries(slot, opaque, false) && Find(slot, tinted) == nullptr) {
        if (const Copy copy = Add(slot, tinted, blit, kUntinted); copy.found()) return copy;
    }
    // Found again: adding the tinted entry may have moved it.
    if (colour_usable) return Form(slot, opaque, Find(slot, opaque), blit, alpha_only);
    // The colour entry is made only when the colour was drawn last frame too and no entry, failed
    // or not, is kept for it.
    if (colour_again && opaque.tint != kUntinted && !colour_kept) return Add(slot, opaque, blit, alpha_only);
    return {};
}

bool ScaledImageCache::AlphaVaries(std::size_t slot, const Key& opaque, bool mark) {
    // A query without mark never grows the vector.
    if (slot >= varying_.size()) {
        if (!mark) return false;
        varying_.resize(slot + 1);
    }
    std::vector<Key>& known = varying_[slot];
    if (std::find(known.begin(), known.end(), opaque) != known.end()) return true;
    if (!mark) return false;
    // At kSightings keys, the first one marked gives way, whatever its age.
    if (known.size() >= kSightings) known.erase(known.begin());
    known.push_back(opaque);
    return true;
}

ScaledImageCache::Entry* ScaledImageCache::Find(std::size_t slot, const Key& key) {
    if (slot >= slots_.size()) return nullptr;
    for (Entry& entry : slots_[slot]) {
        if (entry.key == key) {
            // Stamping the frame here is what keeps an entry looked up this frame or the last out
            // of DropUnused.
            entry.used = frame_;
            return &entry;
        }
    }
    return nullptr;
}

ScaledImageCache::Copy ScaledImageCache::Add(std::size_t slot, const Key& key, bool blit,
                                             std::uint32_t color) {
    // 4 bytes a pixel; sizes too large to count are never kept.
    const auto pixels = static_cast<std::size_t>(key.w) * static_cast<std::size_t>(key.h);
    // Comparing pixels with budget_ / 4 before multiplying keeps pixels * 4 from overflowing; the
    // default budget allows at most 25,165,824 pixels.
    if (pixels > budget_ / 4 || !MakeRoom(pixels * 4)) return {};
    Entry entry{key, Scale(key), nullptr, 0, frame_};
    if (blit && entry.texture != nullptr) {
        // Scaled through a target, kept as the surface only.
        entry.surface = ReadBack(entry.texture);
        SDL_DestroyTexture(entry.texture);
        entry.texture = nullptr;
    }
    // An entry that failed to scale is still kept, with no bytes, so later lookups find it and
    // return nothing instead of scaling again.
    if (Usable(entry)) {
        // Only one form exists yet, so the bytes are counted once; Form adds the second.
        entry.bytes = pixels * 4;
        bytes_ += entry.bytes;
        ++created_;
    }
    ++count_;
    if (slot >= slots_.size()) slots_.resize(slot + 1);
    slots_[slot].push_back(entry);
    return {entry.texture, entry.surface, color};
}

ScaledImageCache::Copy ScaledImageCache::Form(std::size_t slot, const Key& key, Entry* entry, bool blit,
                                              std::uint32_t color) {
    if (entry == nullptr || !Usable(*entry)) return {};
    if (blit && entry->surface != nullptr) return {nullptr, entry->surface, color};
    if (!blit && entry->texture != nullptr) return {entry->texture, nullptr, color};
    // The other form is made beside the one kept; the sweep that makes room may move entries.
    const std::size_t bytes = static_cast<std::size_t>(key.w) * static_cast<std::size_t>(key.h) * 4;
    // The entry is found again after MakeRoom because DropUnused's erase_if can shift entries
    // within the slot. Find stamped it this frame, so it is not among those dropped.
    if (!MakeRoom(bytes) || (entry = Find(slot, key)) == nullptr) return {};
    if (blit) {
        entry->surface = ReadBack(entry->texture);
        if (entry->surface == nullptr) return {};
    } else {
        entry->texture = Upload(entry->surface, key.mode);
        if (entry->texture == nullptr) return {};
    }
    entry->bytes += bytes;
    bytes_ += bytes;
    ++created_;
    return blit ? Copy{nullptr, entry->surface, color} : Copy{entry->texture, nullptr, color};
}

bool ScaledImageCache::SeenInARow(std::size_t slot, const Key& key) {
    if (slot >= sightings_.size()) sightings_.resize(slot + 1);
    std::vector<Sighting>& seen = sightings_[slot];
    for (Sighting& s : seen) {
        if (s.key == key) {
            // Example: a sighting stamped in frame 5 gives true in frame 6 and false in frame 8;
            // either way it now holds the current frame.
            const bool in_a_row = s.frame + 1 == frame_;
            s.frame = frame_;
            return in_a_row;
        }
    }
    // Sightings older than the previous frame can never count as in a row again; frame_ starts at
    // 1, so s.frame + 1 never wraps.
    std::erase_if(seen, [&](const Sighting& s) { return s.frame + 1 < frame_; });
    // At kSightings, the one drawn least recently gives way.
    if (seen.size() >= kSightings)
        seen.erase(std::min_element(seen.begin(), seen.end(),
                                    [](const Sighting& a, const Sighting& b) { return a.frame < b.frame; }));
    seen.push_back({key, frame_});
    return false;
}

void ScaledImageCache::Release(std::size_t slot) {
    // Sightings and varying keys hold the texture's address, which a texture made later could
    // share, so they are cleared along with the entries.
    if (slot < sightings_.size()) sightings_[slot].clear();
    if (slot < varying_.size()) varying_[slot].clear();
    if (slot >= slots_.size()) return;
    for (Entry& entry : slots_[slot])
        Destroy(entry);
    slots_[slot].clear();
}

void ScaledImageCache::SetBudget(std::size_t bytes) {
    budget_ = bytes;
    // Entries used this frame or the last survive, so Bytes can stay above a lowered budget until
    // they go unused.
    DropUnused(budget_);
}

bool ScaledImageCache::MakeRoom(std::size_t bytes) {
    if (bytes_ + bytes <= budget_) return true;
    // One sweep a frame: the entries unused this frame and the last are what a view change left behind.
    if (swept_ != frame_) {
        swept_ = frame_;
        // The sweep drops every stale entry, not just enough for these bytes; later calls in the
        // same frame only recheck the sum.
        DropUnused(budget_ - bytes);
    }
    return bytes_ + bytes <= budget_;
}

void ScaledImageCache::DropUnused(std::size_t keep_bytes) {
    if (bytes_ <= keep_bytes) return;
    for (auto& slot : slots_) {
        std::erase_if(slot, [&](Entry& entry) {
            // Example in frame 10: an entry used in frame 9 stays and one used in frame 8 goes.
            // Failed entries go the same way, so their scaling is tried again later.
            if (entry.used + 1 >= frame_) return false;
            Destroy(entry);
            return true;
        });
    }
}

void ScaledImageCache::Destroy(Entry& entry) {
    if (entry.texture != nullptr) SDL_DestroyTexture(entry.texture);
    if (entry.surface != nullptr) SDL_FreeSurface(entry.surface);
    // A failed entry holds 0 bytes, so bytes_ stays the sum over kept entries.
    bytes_ -= entry.bytes;
    --count_;
    entry = {};
}

SDL_Texture* ScaledImageCache::Scale(const Key& key) {
    SDL_Texture* const source = key.source;
    const std::uint32_t tint = key.tint;
    Uint32 format = 0;
    SDL_BlendMode blend = SDL_BLENDMODE_BLEND;
    Uint8 r = 255, g = 255, b = 255, a = 255;
    if (SDL_QueryTexture(source, &format, nullptr, nullptr, nullptr) != 0) return nullptr;
    // A target texture of the source's format at exactly w × h, so the copy into it does the
    // scaling.
    SDL_Texture* scaled = SDL_CreateTexture(renderer_, format, SDL_TEXTUREACCESS_TARGET, key.w, key.h);
    if (scaled == nullptr) return nullptr;
    SDL_GetTextureBlendMode(source, &blend);
    // The source's blend mode goes onto the scaled texture, so a later copy blends as one of the
    // source would.
    SDL_SetTextureBlendMode(scaled, blend);
    SDL_SetTextureScaleMode(scaled, key.mode);

    // The source's own pixels, replaced rather than blended, with the tint's modulation: the drawing's
    // copy blends. SDL modulates each component before it blends, so modulating first and blending later
    // gives the same values as doing both in one copy, but for the blitters' rounding.
    SDL_GetTextureColorMod(source, &r, &g, &b);
    SDL_GetTextureAlphaMod(source, &a);
    SDL_SetTextureBlendMode(source, SDL_BLENDMODE_NONE);
    // The tint keeps red in the low byte: 0x8000FF00 gives red 0, green 255, blue 0 and alpha 128.
    SDL_SetTextureColorMod(source, static_cast<Uint8>(tint), static_cast<Uint8>(tint >> 8),
                           static_cast<Uint8>(tint >> 16));
    SDL_SetTextureAlphaMod(source, static_cast<Uint8>(tint >> 24));
    bool ok = false;
    {
        const TargetScope scope(renderer_, scaled);
        ok = scope.ok && SDL_RenderCopy(renderer_, source, nullptr, nullptr) == 0;
    }
    // The scope closes first, so the previous target is back before the source's settings are
    // restored. This also happens on failure, leaving the source as it was found.
    SDL_SetTextureBlendMode(source, blend);
    SDL_SetTextureColorMod(source, r, g, b);
    SDL_SetTextureAlphaMod(source, a);
    if (!ok) {
        SDL_DestroyTexture(scaled);
        return nullptr;
    }
    return scaled;
}

SDL_Surface* ScaledImageCache::ReadBack(SDL_Texture* texture) {
    Uint32 format = 0;
    int w = 0, h = 0;
    SDL_BlendMode blend = SDL_BLENDMODE_BLEND;
    if (texture == nullptr || SDL_QueryTexture(texture, &format, nullptr, &w, &h) != 0 ||
        SDL_GetTextureBlendMode(texture, &blend) != 0)
        return nullptr;
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, SDL_BITSPERPIXEL(format), format);
    if (surface == nullptr) return nullptr;
    bool ok = false;
    {
        const TargetScope scope(renderer_, texture);
        // Reading needs the texture as target; its pixels come in its own format straight into the
        // surface, row by row at the surface's pitch.
        ok = scope.ok &&
             SDL_RenderReadPixels(renderer_, nullptr, format, surface->pixels, surface->pitch) == 0;
    }
    // The blend mode set on the surface makes SDL_BlitSurface blend the way a copy of the texture
    // would.
    if (!ok || SDL_SetSurfaceBlendMode(surface, blend) != 0) {
        SDL_FreeSurface(surface);
        return nullptr;
    }
    return surface;
}

SDL_Texture* ScaledImageCache::Upload(SDL_Surface* surface, SDL_ScaleMode mode) {
    SDL_BlendMode blend = SDL_BLENDMODE_BLEND;
    if (surface == nullptr || SDL_GetSurfaceBlendMode(surface, &blend) != 0) return nullptr;
    // A static texture of the surface's format and size, given the same blend mode and the key's
    // scale mode, so it draws as the texture form would.
    SDL_Texture* texture = SDL_CreateTexture(renderer_, surface->format->format, SDL_TEXTUREACCESS_STATIC,
                                             surface->w, surface->h);
    if (texture == nullptr) return nullptr;
    if (SDL_UpdateTexture(texture, nullptr, surface->pixels, surface->pitch) != 0 ||
        SDL_SetTextureBlendMode(texture, blend) != 0 || SDL_SetTextureScaleMode(texture, mode) != 0) {
        SDL_DestroyTexture(texture);
        return nullptr;
    }
    return texture;
}
