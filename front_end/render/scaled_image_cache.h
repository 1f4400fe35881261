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
// Any colour or alpha modulation sends a copy to SDL's slow generic blitters, so a tint (colour and
// alpha) that an image keeps at a size is scaled into a texture of its own as well, with the modulation
// applied the way SDL applies it, and copied with none. A tint is kept once it has been drawn for the
// image at that size in two frames running, so that one changing every frame creates no texture a frame.
// An alpha that keeps changing (a pulse) under a steady colour is left on the copy: once it was seen
// changing, only the colour is applied ahead for that image, size and colour. (A pulse first drawn at its
// peak, where it stays on a level for a few frames, keeps that level before it is seen changing.)
//
// An entry is kept as a texture, as a surface holding the same pixels, or both, each made when first
// asked for: a copy onto a screen whose surface the renderer knows is blitted from the surface with SDL's
// own SDL_BlitSurface (what the software renderer does for an unscaled copy, without its queue), a copy
// into a render target goes through SDL from the texture.
//
// Entries are found by the image's slot and checked against its texture, size, scale mode and tint.
// Memory stays within a byte budget: when a new entry would not fit, the entries that went unused for a
// whole frame are dropped first (a zoom change leaves the old sizes unused); when it still does not fit,
// the copy is drawn scaled and modulated, as without the cache. A frame that draws what the previous one
// drew creates nothing.
class ScaledImageCache {
public:
    static constexpr std::size_t kDefaultBudget = std::size_t{96} << 20;

    explicit ScaledImageCache(SDL_Renderer* renderer, std::size_t budget = kDefaultBudget);
    ~ScaledImageCache();
    ScaledImageCache(const ScaledImageCache&) = delete;
    ScaledImageCache& operator=(const ScaledImageCache&) = delete;

    // Whether the renderer is SDL's software renderer, the one renderer this cache is meant for.
    static bool IsSoftwareRenderer(SDL_Renderer* renderer);

    // What to copy unscaled in place of an image: a texture, or with `blit` a surface of the same pixels
    // (the source's blend mode set on it) for SDL_BlitSurface; the modulation left for the copy.
    struct Copy {
        SDL_Texture* texture = nullptr;
        SDL_Surface* surface = nullptr;
        std::uint32_t color = 0xFFFFFFFF;
        bool found() const { return texture != nullptr || surface != nullptr; }
    };
    // The image in `slot` (`source`) at w × h, scaling it now if needed; nothing when the copy should go
    // to `source` scaled (no room, or SDL failed). The colour is left as white.
    Copy Scaled(std::size_t slot, SDL_Texture* source, int w, int h, bool blit = false);
    // The same modulated by `color` (0xAABBGGRR, as SDL_Color in memory): the image with some of the
    // modulation applied ahead, and the modulation left for the copy. Nothing while the tint has not been
    // drawn in the previous frame too (or with no room, or when SDL failed): then the copy takes the whole
    // modulation itself. w × h may be the image's own size.
    Copy Tinted(std::size_t slot, SDL_Texture* source, int w, int h, std::uint32_t color, bool blit = false);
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
    // A colour and alpha modulation packed as 0xAABBGGRR; opaque white is none.
    static constexpr std::uint32_t kUntinted = 0xFFFFFFFF;

    // What an entry, a sighting or a varying alpha is about: an image's texture scaled to a size with a
    // scale mode, under a tint.
    struct Key {
        SDL_Texture* source = nullptr;
        int w = 0;
        int h = 0;
        SDL_ScaleMode mode = SDL_ScaleModeNearest;
        std::uint32_t tint = kUntinted;
        bool operator==(const Key&) const = default;
    };
    struct Entry {
        Key key;
        // Either or both; neither: scaling failed, the copy stays scaled.
        SDL_Texture* texture = nullptr;
        SDL_Surface* surface = nullptr;
        std::size_t bytes = 0;
        std::uint64_t used = 0;
    };
    // A tint drawn for an image at a size without a texture of its own yet, and the last frame it was.
    struct Sighting {
        Key key;
        std::uint64_t frame = 0;
    };
    // Sightings kept per image: a few tints at a few sizes; the oldest gives way. As many opaque tints
    // whose alpha was seen changing are remembered per image.
    static constexpr std::size_t kSightings = 8;

    Entry* Find(std::size_t slot, const Key& key);
    // Scales and keeps a new entry when it fits; the form asked for, or nothing.
    Copy Add(std::size_t slot, const Key& key, bool blit, std::uint32_t color);
    // `entry` (the key's, just found; null for none) in the form asked for, made from the other form when
    // it is missing and fits; nothing when it cannot be had.
    Copy Form(std::size_t slot, const Key& key, Entry* entry, bool blit, std::uint32_t color);
    static bool Usable(const Entry& entry) { return entry.texture != nullptr || entry.surface != nullptr; }
    // Records the tint as drawn this frame; whether it was drawn in the previous frame too.
    bool SeenInARow(std::size_t slot, const Key& key);
    // Whether the alpha under this opaque tint was seen changing; `mark` records that it was.
    bool AlphaVaries(std::size_t slot, const Key& opaque, bool mark);
    bool MakeRoom(std::size_t bytes);
    void DropUnused(std::size_t keep_bytes);
    SDL_Texture* Scale(const Key& key);
    // A target texture's pixels as a surface of its format, with its blend mode.
    SDL_Surface* ReadBack(SDL_Texture* texture);
    // A texture of the surface's format holding its pixels, with the key's scale mode.
    SDL_Texture* Upload(SDL_Surface* surface, SDL_ScaleMode mode);
    void Destroy(Entry& entry);

    SDL_Renderer* renderer_;
    std::size_t budget_;
    std::vector<std::vector<Entry>> slots_;
    std::vector<std::vector<Sighting>> sightings_; // by slot, as slots_
    std::vector<std::vector<Key>> varying_;        // by slot, as slots_
    std::size_t bytes_ = 0;
    std::size_t count_ = 0;
    std::size_t created_ = 0;
    std::uint64_t frame_ = 1;
    // The frame in which the last sweep for unused entries ran: at most one per frame.
    std::uint64_t swept_ = 0;
};
