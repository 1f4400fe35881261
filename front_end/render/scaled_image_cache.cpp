#include "render/scaled_image_cache.h"

#include <cstring>

ScaledImageCache::ScaledImageCache(SDL_Renderer* renderer, std::size_t budget)
    : renderer_(renderer), budget_(budget) {}

ScaledImageCache::~ScaledImageCache() {
    for (auto& slot : slots_)
        for (Entry& entry : slot)
            if (entry.texture != nullptr) SDL_DestroyTexture(entry.texture);
}

bool ScaledImageCache::IsSoftwareRenderer(SDL_Renderer* renderer) {
    SDL_RendererInfo info;
    if (renderer == nullptr || SDL_GetRendererInfo(renderer, &info) != 0) return false;
    return (info.flags & SDL_RENDERER_SOFTWARE) != 0 && info.name != nullptr &&
           std::strcmp(info.name, "software") == 0;
}

SDL_Texture* ScaledImageCache::Scaled(std::size_t slot, SDL_Texture* source, int w, int h) {
    if (source == nullptr || w <= 0 || h <= 0) return nullptr;
    SDL_ScaleMode mode = SDL_ScaleModeNearest;
    SDL_GetTextureScaleMode(source, &mode);
    if (slot >= slots_.size()) slots_.resize(slot + 1);
    for (Entry& entry : slots_[slot]) {
        if (entry.w == w && entry.h == h && entry.source == source && entry.mode == mode) {
            entry.used = frame_;
            return entry.texture;
        }
    }
    // 4 bytes a pixel; sizes too large to count are never kept.
    const auto pixels = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    if (pixels > budget_ / 4 || !MakeRoom(pixels * 4)) return nullptr;
    Entry entry{Scale(source, w, h, mode), source, w, h, mode, 0, frame_};
    if (entry.texture != nullptr) {
        entry.bytes = pixels * 4;
        bytes_ += entry.bytes;
        ++created_;
    }
    ++count_;
    slots_[slot].push_back(entry);
    return entry.texture;
}

void ScaledImageCache::Release(std::size_t slot) {
    if (slot >= slots_.size()) return;
    for (Entry& entry : slots_[slot])
        Destroy(entry);
    slots_[slot].clear();
}

void ScaledImageCache::SetBudget(std::size_t bytes) {
    budget_ = bytes;
    DropUnused(budget_);
}

bool ScaledImageCache::MakeRoom(std::size_t bytes) {
    if (bytes_ + bytes <= budget_) return true;
    // One sweep a frame: the entries unused this frame and the last are what a view change left behind.
    if (swept_ != frame_) {
        swept_ = frame_;
        DropUnused(budget_ - bytes);
    }
    return bytes_ + bytes <= budget_;
}

void ScaledImageCache::DropUnused(std::size_t keep_bytes) {
    if (bytes_ <= keep_bytes) return;
    for (auto& slot : slots_) {
        std::erase_if(slot, [&](Entry& entry) {
            if (entry.used + 1 >= frame_) return false;
            Destroy(entry);
            return true;
        });
    }
}

void ScaledImageCache::Destroy(Entry& entry) {
    if (entry.texture != nullptr) SDL_DestroyTexture(entry.texture);
    bytes_ -= entry.bytes;
    --count_;
    entry = {};
}

SDL_Texture* ScaledImageCache::Scale(SDL_Texture* source, int w, int h, SDL_ScaleMode mode) {
    Uint32 format = 0;
    SDL_BlendMode blend = SDL_BLENDMODE_BLEND;
    Uint8 r = 255, g = 255, b = 255, a = 255;
    if (SDL_QueryTexture(source, &format, nullptr, nullptr, nullptr) != 0) return nullptr;
    SDL_Texture* scaled = SDL_CreateTexture(renderer_, format, SDL_TEXTUREACCESS_TARGET, w, h);
    if (scaled == nullptr) return nullptr;
    SDL_GetTextureBlendMode(source, &blend);
    SDL_SetTextureBlendMode(scaled, blend);
    SDL_SetTextureScaleMode(scaled, mode);

    // Switching targets resets the clip and the viewport when the current target is a texture (from the
    // window SDL keeps them itself): put them back afterwards.
    SDL_Texture* target = SDL_GetRenderTarget(renderer_);
    SDL_Rect clip{}, viewport{};
    const bool clipped = SDL_RenderIsClipEnabled(renderer_) == SDL_TRUE;
    SDL_RenderGetClipRect(renderer_, &clip);
    SDL_RenderGetViewport(renderer_, &viewport);

    // The source's own pixels, replaced rather than blended, unmodulated: the drawing's copy applies those.
    SDL_GetTextureColorMod(source, &r, &g, &b);
    SDL_GetTextureAlphaMod(source, &a);
    SDL_SetTextureBlendMode(source, SDL_BLENDMODE_NONE);
    SDL_SetTextureColorMod(source, 255, 255, 255);
    SDL_SetTextureAlphaMod(source, 255);
    bool ok = SDL_SetRenderTarget(renderer_, scaled) == 0;
    if (ok) ok = SDL_RenderCopy(renderer_, source, nullptr, nullptr) == 0;
    SDL_SetRenderTarget(renderer_, target);
    SDL_SetTextureBlendMode(source, blend);
    SDL_SetTextureColorMod(source, r, g, b);
    SDL_SetTextureAlphaMod(source, a);
    if (target != nullptr) {
        SDL_RenderSetViewport(renderer_, &viewport);
        SDL_RenderSetClipRect(renderer_, clipped ? &clip : nullptr);
    }
    if (!ok) {
        SDL_DestroyTexture(scaled);
        return nullptr;
    }
    return scaled;
}
