#pragma once

#include <SDL.h>

// A texture the size of the renderer's output that drawing can be sent into. Its content persists from
// frame to frame (nothing clears it) until the output changes size.
class RenderTarget {
public:
    // Throws const char* "Can't create target texture.".
    explicit RenderTarget(SDL_Renderer* renderer);
    ~RenderTarget();
    RenderTarget(RenderTarget&& other) noexcept;
    RenderTarget& operator=(RenderTarget&&) = delete;
    RenderTarget(const RenderTarget&) = delete;
    RenderTarget& operator=(const RenderTarget&) = delete;

    // Sends drawing into the target, first remaking it at the output's size when that changed (the old
    // content is lost).
    void Begin();

    SDL_Texture* Texture() const { return texture_; }
    int Width() const { return width_; }
    int Height() const { return height_; }

private:
    void Create(int width, int height);

    SDL_Renderer* renderer_;
    SDL_Texture* texture_ = nullptr;
    int width_ = 0;
    int height_ = 0;
};
