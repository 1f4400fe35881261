#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <SDL.h>

#include "quarvane/flat/draw_queue.h"
#include "render/font_and_renderer.h"
#include "render/image_texture.h"
#include "render/render_target.h"
#include "render/scaled_image_cache.h"
#include "render/text_texture.h"

// Executes one draw queue of the core with SDL2 and owns the images, texts and render targets that the
// queue's indices name. An image is decoded and uploaded when it is first drawn, not when it is named. One
// for the UI (nearest filtering, images at 0.9 of their box) and one for the world view (linear filtering,
// images fill their box). On SDL's software renderer, images drawn at another size than their own, or with a
// steady tint, are copied from a cache of scaled and tinted images (see ScaledImageCache), and translucent
// fills on a window and targets drawn under an alpha are blended here with SDL's own arithmetic; copies of
// kept images onto the screen are blitted onto the screen's surface with SDL_BlitSurface, as that
// renderer would, without its command queue. Other renderers scale, tint and blend as they draw.
class DrawQueueRenderer {
public:
    DrawQueueRenderer(FontAndRenderer* context, DrawQueue* queue, bool linear, float icon_scale);
    ~DrawQueueRenderer();
    DrawQueueRenderer(const DrawQueueRenderer&) = delete;
    DrawQueueRenderer& operator=(const DrawQueueRenderer&) = delete;

    // Executes and releases every queued command. Load and texture failures throw their error texts.
    void Run();

    // Where an image or a text goes inside the rectangle: aspect kept, scaled to fit. Images are centred
    // across and aligned down by `y_align` (0 top, 1 center, 2 bottom), then shrunk to the icon scale
    // about their centre; texts are centred down and aligned across by `x_align`, at most 36 × scale
    // pixels high per line. A text wider than its rectangle at that size, in a rectangle with room for
    // more than one line, is drawn broken into lines that fit across, when that shows it larger.
    SDL_Rect FitImage(int tex_w, int tex_h, const SDL_Rect& rect, int y_align) const;
    SDL_Rect FitText(int tex_w, int tex_h, int lines, const SDL_Rect& rect, int x_align) const;

    // The UI scale, set before every run.
    void SetScale(float scale) { scale_ = scale; }
    float Scale() const { return scale_; }

    // Textures created since construction (images, texts and targets); a steady frame adds none.
    std::size_t TexturesCreated() const { return textures_created_; }
    std::size_t ImageCount() const { return images_.size(); }
    std::size_t TextCount() const { return texts_.size(); }
    std::size_t TargetCount() const { return targets_.size(); }
    // The scaled images kept for the software renderer (none on other renderers), their bytes, and a
    // budget in place of the default one.
    std::size_t ScaledImageCount() const { return scaled_ ? scaled_->Count() : 0; }
    std::size_t ScaledImageBytes() const { return scaled_ ? scaled_->Bytes() : 0; }
    void SetScaledImageBudget(std::size_t bytes) {
        if (scaled_) scaled_->SetBudget(bytes);
    }

private:
    void Execute(const DrawCommand& cmd);
    void LoadImage(const DrawCommand& cmd);
    void DecodeImage(std::size_t index);
    void RenderText(const DrawCommand& cmd);
    void FreeText(std::size_t slot);
    // The text of a slot as it is drawn into `rect`: as loaded, or broken into lines that fit across.
    const TextTexture& TextToDraw(std::size_t slot, const SDL_Rect& rect);
    void DrawImage(const DrawCommand& cmd, const SDL_Rect& rect);
    // The surface a software renderer draws the screen into, when the screen is drawn on directly
    // (PlainScreen) and that surface is known: unscaled copies of kept images are blitted onto it.
    SDL_Surface* BlitScreen();
    // SDL's own unscaled copy of the surface onto the screen under the modulation, within the clip.
    void BlitOntoScreen(SDL_Surface* screen, SDL_Surface* image, Uint32 color, const SDL_Rect& dst);
    // Lets what SDL may hold in its queue land before pixels are touched directly.
    void LandSdlQueue();
    // The software renderer's copy of a whole target onto the screen under an alpha modulation, done here
    // with SDL's arithmetic; false when the case is not one it handles (the caller copies through SDL).
    bool BlendTargetOntoScreen(std::size_t target, Uint8 alpha);
    // The software renderer's blended fill of a translucent colour on the screen, done here with SDL's
    // arithmetic; false when the case is not one it handles (the caller fills through SDL).
    bool BlendFillOntoScreen(const SDL_Rect& rect, SDL_Color color);
    // The screen drawn on directly (software renderer, no target, no scale, the viewport the whole
    // output): its size.
    bool PlainScreen(int& w, int& h) const;
    // Whether drawing goes onto the current target (or the screen), w × h, unscaled and over the whole
    // of it.
    bool Unscaled(int w, int h) const;
    // The area within the clip when there is one; false when nothing of it is left.
    bool ClipToScreen(SDL_Rect& area) const;
    // A streaming texture of the format and size, remade when it differs.
    bool Scratch(SDL_Texture*& texture, Uint32 format, int w, int h);

    FontAndRenderer* context_;
    SDL_Renderer* renderer_;
    DrawQueue* queue_;
    bool linear_;
    float icon_scale_;
    float scale_ = 1.0f;
    std::vector<ImageTexture> images_;
    std::vector<std::string> pending_; // per image: its reference until it is first drawn and decoded
    std::vector<std::optional<TextTexture>> texts_;
    // Per text slot: the text, and its form broken for the last width a rectangle asked for (0: none).
    struct WrappedText {
        std::string text;
        int width = 0;
        std::optional<TextTexture> texture;
    };
    std::vector<WrappedText> wrapped_;
    std::vector<RenderTarget> targets_;
    std::unique_ptr<ScaledImageCache> scaled_; // software renderer only
    // BlendTargetOntoScreen's pixels: the target's, the screen's, and the texture the result is copied
    // from.
    std::vector<Uint32> target_pixels_;
    std::vector<Uint32> screen_pixels_;
    SDL_Texture* blended_ = nullptr;
    std::size_t textures_created_ = 0;
    // FitImage's work for a size of image, box and alignment; tex_w 0 is none.
    struct FitShape {
        int tex_w = 0, tex_h = 0, w = 0, h = 0, y_align = 0;
        bool across = false; // fitted across (wider box): `offset` goes to x; else down, to y
        float offset = 0.0f;
        int fit_w = 0, fit_h = 0;
        float shrink_x = 0.0f, shrink_y = 0.0f; // the icon scale's inset
        int scaled_w = 0, scaled_h = 0;
    };
    mutable std::array<FitShape, 64> fits_{};
    // BlitScreen's answer, found once a run and again whenever the target changes.
    SDL_Surface* screen_ = nullptr;
    bool screen_known_ = false;
    // Whether SDL may hold drawing in its queue that a blit onto the screen's surface must not overtake.
    bool sdl_queued_ = true;

    // On the software renderer a target's pixels may be held in a surface of ours while a run draws into
    // it: a full fill hands them over, copies of kept images are blitted there as onto the screen, and
    // the target is blended onto the screen from there. Anything else drawn into it, or with it, first
    // puts them back into its texture (SyncShadow), as does the end of every run.
    struct Shadow {
        SDL_Surface* surface = nullptr;
        bool owns = false; // the surface holds the target's pixels; its texture is stale
    };
    std::vector<Shadow> shadows_;             // by target
    std::optional<std::size_t> drawing_into_; // the target drawing goes into, when begun in this run
    // The target being drawn into's surface, when it holds the target's pixels.
    SDL_Surface* OwnedShadow();
    // A fill of the whole target being drawn into (within the clip), done on its surface; false when the
    // case is not one it handles.
    bool FillShadow(SDL_Color color);
    void SyncShadow(std::size_t target);
};
