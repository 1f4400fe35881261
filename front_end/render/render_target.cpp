/*
 * Keeps one target texture the size of the renderer's output. The constructor makes it at the
 * current size, and Begin remakes it when that size changed, then sends drawing into it. The move
 * leaves the source holding null, so only one destructor frees the texture.
 */
#include "render/render_target.h"

#include <utility>

RenderTarget::RenderTarget(SDL_Renderer* renderer) : renderer_(renderer) {
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer_, &w, &h);
    Create(w, h);
}

RenderTarget::~RenderTarget() {
    if (texture_ != nullptr) SDL_DestroyTexture(texture_);
}

RenderTarget::RenderTarget(RenderTarget&& other) noexcept
    : renderer_(other.renderer_), texture_(std::exchange(other.texture_, nullptr)), width_(other.width_),
      height_(other.height_) {}

void RenderTarget::Create(int width, int height) {
    // SDL reads this hint when a texture is made, so the target is scaled with nearest pixels.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
    texture_ =
        SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_TARGET, width, height);
    if (texture_ == nullptr) throw "Can't create target texture.";
    width_ = width;
    height_ = height;
}

void RenderTarget::Begin() {
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer_, &w, &h);
    if (w != width_ || h != height_) {
        SDL_DestroyTexture(texture_);
        // Set to null before Create, so if Create throws, the destructor finds no freed pointer.
        texture_ = nullptr;
        Create(w, h);
    }
    SDL_SetRenderTarget(renderer_, texture_);
}
