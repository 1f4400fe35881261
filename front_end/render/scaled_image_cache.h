#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <SDL.h>

// Images already scaled to the sizes they are drawn at, for SDL's software renderer. That renderer has
// a fast blitter only for copies at the texture's own size: a scaled copy goes through its generic
// scaler, and one reaching past the output's edge is first scaled into a temporary surface. Scaling each
// (image, size) once into a texture of that size, with SDL itself and blending off, turns every later
// copy into a plain blit of the same pixels; colour and alpha modulation and blending still apply to
// that copy.
//
// Entries are found by the image's slot and checked against its texture, size and scale mode. Memory
// stays within a byte budget: when a new entry would not fit, the entries that went unused for a whole
// frame are dropped first (a zoom change leaves the old sizes unused); when it still does not fit, the
// copy is drawn scaled, as without the cache. A frame that draws what the previous one drew creates
// nothing.
class ScaledImageCache {
public:
    static constexpr std::size_t kDefaultBudget = std::size_t{96} << 20;

    explicit ScaledImageCache(SDL_Renderer* renderer, std::size_t budget = kDefaultBudget);
    ~ScaledImageCache();
    ScaledImageCache(const ScaledImageCache&) = delete;
    ScaledImageCache& operator=(const ScaledImageCache&) = delete;

    // Whether the renderer is SDL's software renderer, the one renderer this cache is meant for.
    static bool IsSoftwareRenderer(SDL_Renderer* renderer);

    // The texture to copy unscaled at w × h in place of `source` (the image in `slot`), scaling it now if
    // needed; null when the copy should go to `source` scaled (no room, or SDL failed).
    SDL_Texture* Scaled(std::size_t slot, SDL_Texture* source, int w, int h);
    // Drops the slot's entries: call before its texture is destroyed or replaced.
    void Release(std::size_t slot);
    // Marks the start of a frame: entries last used before the previous frame may be dropped.
    void NextFrame() { ++frame_; }
    void SetBudget(std::size_t bytes);

    std::size_t Bytes() const { return bytes_; }
    std::size_t Count() const { return count_; }
    // Textures created since construction.
    std::size_t Created() const { return created_; }

private:
    struct Entry {
        SDL_Texture* texture = nullptr; // null: scaling failed; the copy stays scaled
        SDL_Texture* source = nullptr;
        int w = 0;
        int h = 0;
        SDL_ScaleMode mode = SDL_ScaleModeNearest;
        std::size_t bytes = 0;
        std::uint64_t used = 0;
    };

    bool MakeRoom(std::size_t bytes);
    void DropUnused(std::size_t keep_bytes);
    SDL_Texture* Scale(SDL_Texture* source, int w, int h, SDL_ScaleMode mode);
    void Destroy(Entry& entry);

    SDL_Renderer* renderer_;
    std::size_t budget_;
    std::vector<std::vector<Entry>> slots_;
    std::size_t bytes_ = 0;
    std::size_t count_ = 0;
    std::size_t created_ = 0;
    std::uint64_t frame_ = 1;
    // The frame in which the last sweep for unused entries ran: at most one per frame.
    std::uint64_t swept_ = 0;
};
