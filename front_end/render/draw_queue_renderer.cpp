#include "render/draw_queue_renderer.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "render/fill_blend.h"
#include "render/image_modifiers.h"
#include "render/install_dir.h"
#include "render/pixel_alpha_blit.h"
#include "render/pixel_lanes.h"
#include "render/surface_rows.h"

namespace {

// Truncation toward zero, as an assignment to an integer does, but kept inside the 32-bit range so that
// extreme rectangles cannot overflow the conversion.
int Trunc(float v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483520.0f) return std::numeric_limits<int>::max();
    if (v <= -2147483648.0f) return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

SDL_Color Unpack(Uint32 c) {
    return {static_cast<Uint8>(c), static_cast<Uint8>(c >> 8), static_cast<Uint8>(c >> 16),
            static_cast<Uint8>(c >> 24)};
}

// Releases the record's text however its execution ends.
struct CommandRelease {
    DrawCommand* cmd;
    ~CommandRelease() { draw_queue_free_command(cmd); }
};

void CopyTinted(SDL_Renderer* renderer, SDL_Texture* texture, Uint32 color, const SDL_Rect& dst) {
    const SDL_Color c = Unpack(color);
    SDL_SetTextureColorMod(texture, c.r, c.g, c.b);
    SDL_SetTextureAlphaMod(texture, c.a);
    SDL_RenderCopy(renderer, texture, nullptr, &dst);
}

} // namespace

DrawQueueRenderer::DrawQueueRenderer(FontAndRenderer* context, DrawQueue* queue, bool linear,
                                     float icon_scale)
    : context_(context), renderer_(context->renderer), queue_(queue), linear_(linear),
      icon_scale_(icon_scale) {
    if (ScaledImageCache::IsSoftwareRenderer(renderer_))
        scaled_ = std::make_unique<ScaledImageCache>(renderer_);
}

DrawQueueRenderer::~DrawQueueRenderer() {
    scaled_.reset();
    if (blended_ != nullptr) SDL_DestroyTexture(blended_);
    for (auto& image : images_)
        if (image.texture != nullptr) SDL_DestroyTexture(image.texture);
    for (std::size_t slot = 0; slot < texts_.size(); ++slot)
        FreeText(slot);
    for (Shadow& shadow : shadows_)
        if (shadow.surface != nullptr) SDL_FreeSurface(shadow.surface);
}

void DrawQueueRenderer::Run() {
    screen_known_ = false;
    sdl_queued_ = true; // drawing queued before this run
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
    if (scaled_) scaled_->NextFrame();
    drawing_into_.reset();
    DrawCommand cmd;
    while (draw_queue_pop(queue_, &cmd)) {
        CommandRelease release{&cmd};
        Execute(cmd);
    }
    // Whoever reads a target after the run finds its pixels in its texture.
    for (std::size_t i = 0; i < shadows_.size(); ++i)
        SyncShadow(i);
}

void DrawQueueRenderer::Execute(const DrawCommand& cmd) {
    const SDL_Rect rect{cmd.x, cmd.y, cmd.w, cmd.h};
    // Whatever draws through SDL may sit in its queue until something flushes it; a clip only sets state,
    // and an image says itself.
    if (cmd.kind != DRAW_SET_CLIP && cmd.kind != DRAW_CLEAR_CLIP && cmd.kind != DRAW_DRAW_IMAGE)
        sdl_queued_ = true;
    // What SDL draws into the target must land on its own pixels. Fills and images see to it themselves.
    if (drawing_into_ && cmd.kind != DRAW_SET_CLIP && cmd.kind != DRAW_CLEAR_CLIP &&
        cmd.kind != DRAW_DRAW_IMAGE && cmd.kind != DRAW_FILL_SCREEN && cmd.kind != DRAW_LOAD_IMAGE &&
        cmd.kind != DRAW_FREE_TEXT && cmd.kind != DRAW_END_TARGET)
        SyncShadow(*drawing_into_);
    switch (cmd.kind) {
    case DRAW_LOAD_IMAGE:
        LoadImage(cmd);
        break;
    case DRAW_RENDER_TEXT:
        RenderText(cmd);
        break;
    case DRAW_FREE_TEXT:
        FreeText(cmd.index);
        break;
    case DRAW_CREATE_TARGET:
        targets_.emplace_back(renderer_);
        ++textures_created_;
        break;
    case DRAW_BEGIN_TARGET:
        if (cmd.index < targets_.size()) {
            SDL_Texture* before = targets_[cmd.index].Texture();
            targets_[cmd.index].Begin();
            screen_known_ = false;
            drawing_into_ = cmd.index;
            if (targets_[cmd.index].Texture() != before) {
                ++textures_created_;
                if (cmd.index < shadows_.size()) shadows_[cmd.index].owns = false; // remade empty
            }
        }
        break;
    case DRAW_END_TARGET:
        SDL_SetRenderTarget(renderer_, nullptr);
        screen_known_ = false;
        drawing_into_.reset();
        break;
    case DRAW_DRAW_TARGET:
        if (cmd.index < targets_.size()) {
            SDL_Texture* texture = targets_[cmd.index].Texture();
            const SDL_Color c = Unpack(cmd.color);
            if (c.r == 255 && c.g == 255 && c.b == 255 && c.a != 255 && BlendTargetOntoScreen(cmd.index, c.a))
                break;
            SyncShadow(cmd.index);
            SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
            SDL_SetTextureColorMod(texture, c.r, c.g, c.b);
            SDL_SetTextureAlphaMod(texture, c.a);
            SDL_RenderCopy(renderer_, texture, nullptr, nullptr);
        }
        break;
    case DRAW_FILL_SCREEN: {
        const SDL_Color c = Unpack(cmd.color);
        if (drawing_into_) {
            if (FillShadow(c)) break;
            SyncShadow(*drawing_into_);
        }
        SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
        SDL_SetRenderDrawColor(renderer_, c.r, c.g, c.b, c.a);
        SDL_RenderFillRect(renderer_, nullptr);
        SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
        break;
    }
    case DRAW_DRAW_IMAGE:
        DrawImage(cmd, rect);
        break;
    case DRAW_DRAW_TEXT:
        if (cmd.index < texts_.size() && texts_[cmd.index]) {
            const TextTexture& text = TextToDraw(cmd.index, rect);
            const SDL_Rect dst = FitText(text.width, text.height, text.lines, rect, cmd.x_align);
            // Drawn smaller than it was rendered (the UI's text in a small window), a text sampled at
            // the nearest pixel loses whole rows, and an underscore or a thin stroke is gone; filtered,
            // every row still shows. Drawn at its size or larger, it stays sharp.
            SDL_SetTextureScaleMode(text.texture,
                                    dst.h < text.height ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
            CopyTinted(renderer_, text.texture, cmd.color, dst);
        }
        break;
    case DRAW_FILL_RECT: {
        const SDL_Color c = Unpack(cmd.color);
        if (c.a != 255 && BlendFillOntoScreen(rect, c)) break;
        SDL_SetRenderDrawColor(renderer_, c.r, c.g, c.b, c.a);
        // An opaque fill blended leaves exactly what an unblended one writes; the software renderer
        // fills unblended a row at a time instead of blending every pixel.
        const bool opaque = c.a == 255 && scaled_;
        if (opaque) SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
        SDL_RenderFillRect(renderer_, &rect);
        if (opaque) SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
        break;
    }
    case DRAW_DRAW_RECT_OUTLINE: {
        const SDL_Color c = Unpack(cmd.color);
        SDL_SetRenderDrawColor(renderer_, c.r, c.g, c.b, c.a);
        SDL_RenderDrawRect(renderer_, &rect);
        break;
    }
    case DRAW_SET_CLIP:
        SDL_RenderSetClipRect(renderer_, &rect);
        break;
    case DRAW_CLEAR_CLIP:
        SDL_RenderSetClipRect(renderer_, nullptr);
        break;
    default:
        break;
    }
}

namespace {

using pixel_lanes::Div255;
using pixel_lanes::Lanes;

// SDL's blend of source pixels, their alpha first modulated, onto screen pixels, all as bytes r, g, b, a:
// the integer steps of its generic blitter, so each result is the same to the bit.
template <class T>
T BlendModulated(T s, T d, T alpha) {
    const T sa = Div255((s >> 24) * alpha);
    const T keep = 255 - sa;
    const T r = Div255((s & 0xFF) * sa) + Div255(keep * (d & 0xFF));
    const T g = Div255(((s >> 8) & 0xFF) * sa) + Div255(keep * ((d >> 8) & 0xFF));
    const T b = Div255(((s >> 16) & 0xFF) * sa) + Div255(keep * ((d >> 16) & 0xFF));
    const T a = sa + Div255(keep * (d >> 24));
    return r | g << 8 | b << 16 | a << 24;
}

// Two pixels' lanes: every step of the blend stays below 65536.
[[gnu::always_inline]] inline Lanes BlendTwo(Lanes s, Lanes d, Lanes alpha) {
    const Lanes source_alpha = __builtin_shufflevector(s, s, 3, 3, 3, 3, 7, 7, 7, 7);
    const Lanes sa = Div255(source_alpha * alpha);
    const Lanes keep = 255 - sa;
    const Lanes alpha_lanes{0, 0, 0, 0xFFFF, 0, 0, 0, 0xFFFF};
    const Lanes own = (Div255(s * sa) & ~alpha_lanes) | (sa & alpha_lanes);
    return own + Div255(keep * d);
}

// `in_place` (out is dst): a source pixel of alpha 0 leaves the screen's pixel as it is (each byte d
// becomes 255 × d / 255), so groups of four such are not written at all.
void BlendModulatedRow(const Uint32* src, const Uint32* dst, Uint32* out, int n, Uint32 alpha,
                       bool in_place = false) {
    const auto a = static_cast<std::uint16_t>(alpha);
    const Lanes alphas{a, a, a, a, a, a, a, a};
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        if (in_place && (src[i] | src[i + 1] | src[i + 2] | src[i + 3]) >> 24 == 0) continue;
        pixel_lanes::BlendFour(src + i, dst + i, out + i,
                               [&](Lanes s, Lanes d) { return BlendTwo(s, d, alphas); });
    }
    for (; i < n; ++i)
        out[i] = BlendModulated(src[i], dst[i], alpha);
}

} // namespace

bool DrawQueueRenderer::PlainScreen(int& w, int& h) const {
    if (!scaled_ || SDL_GetRenderTarget(renderer_) != nullptr) return false;
    if (SDL_GetRendererOutputSize(renderer_, &w, &h) != 0 || w <= 0 || h <= 0) return false;
    return Unscaled(w, h);
}

bool DrawQueueRenderer::Unscaled(int w, int h) const {
    float sx = 1.0f, sy = 1.0f;
    SDL_RenderGetScale(renderer_, &sx, &sy);
    SDL_Rect viewport{};
    SDL_RenderGetViewport(renderer_, &viewport);
    return sx == 1.0f && sy == 1.0f && viewport.x == 0 && viewport.y == 0 && viewport.w == w &&
           viewport.h == h;
}

bool DrawQueueRenderer::ClipToScreen(SDL_Rect& area) const {
    if (SDL_RenderIsClipEnabled(renderer_) == SDL_TRUE) {
        SDL_Rect clip{};
        SDL_RenderGetClipRect(renderer_, &clip);
        if (SDL_IntersectRect(&area, &clip, &area) != SDL_TRUE) return false;
    }
    return true;
}

bool DrawQueueRenderer::Scratch(SDL_Texture*& texture, Uint32 format, int w, int h) {
    if (texture != nullptr) {
        Uint32 f = 0;
        int tw = 0, th = 0;
        SDL_QueryTexture(texture, &f, nullptr, &tw, &th);
        if (f == format && tw == w && th == h) return true;
        SDL_DestroyTexture(texture);
    }
    texture = SDL_CreateTexture(renderer_, format, SDL_TEXTUREACCESS_STREAMING, w, h);
    if (texture == nullptr) return false;
    ++textures_created_;
    return true;
}

// SDL's software renderer copies a texture under an alpha modulation through its generic per-pixel
// blitter, about twenty times slower than a plain copy: for a full-screen target every underground
// frame that is most of the frame. Here the target and the screen are read back, blended with the same
// integer steps in one tight loop and copied back unblended.
bool DrawQueueRenderer::BlendTargetOntoScreen(std::size_t index, Uint8 alpha) {
    SDL_Texture* const target = targets_[index].Texture();
    int w = 0, h = 0, tw = 0, th = 0;
    Uint32 target_format = 0;
    if (target == nullptr || !PlainScreen(w, h) ||
        SDL_QueryTexture(target, &target_format, nullptr, &tw, &th) != 0)
        return false;
    if (tw != w || th != h || target_format != SDL_PIXELFORMAT_ABGR8888) return false;
    // A window's pixels must hold four bytes each; a renderer over a surface (headless runs) is made
    // over 32-bit pixels.
    if (SDL_Window* window = SDL_RenderGetWindow(renderer_))
        if (!FourBytesAPixel(SDL_GetWindowPixelFormat(window))) return false;
    // What the copy would touch: the whole output, within the clip when there is one.
    SDL_Rect area{0, 0, w, h};
    if (!ClipToScreen(area)) return true; // nothing to draw
    const std::size_t count = static_cast<std::size_t>(area.w) * static_cast<std::size_t>(area.h);
    const int pitch = area.w * 4;
    // A screen surface in the target's layout is blended in place: no copy of it read back, none written.
    SDL_Surface* const screen = BlitScreen();
    if (screen != nullptr && screen->format->format == SDL_PIXELFORMAT_ABGR8888 && !SDL_MUSTLOCK(screen)) {
        LandSdlQueue();
        // The target's pixels: from its surface when that holds them, else read back.
        const Shadow* shadow = index < shadows_.size() && shadows_[index].owns ? &shadows_[index] : nullptr;
        if (shadow == nullptr) {
            target_pixels_.resize(count);
            if (SDL_SetRenderTarget(renderer_, target) != 0) return false;
            const bool read = SDL_RenderReadPixels(renderer_, &area, SDL_PIXELFORMAT_ABGR8888,
                                                   target_pixels_.data(), pitch) == 0;
            SDL_SetRenderTarget(renderer_, nullptr);
            if (!read) return false;
        }
        for (int y = 0; y < area.h; ++y) {
            Uint32* const row = PixelsAt(screen, area.x, area.y + y);
            const Uint32* from =
                shadow != nullptr
                    ? PixelsAt(shadow->surface, area.x, area.y + y)
                    : target_pixels_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(area.w);
            BlendModulatedRow(from, row, row, area.w, alpha, true);
        }
        return true;
    }
    SyncShadow(index);
    if (!Scratch(blended_, SDL_PIXELFORMAT_ABGR8888, w, h)) return false;
    target_pixels_.resize(count);
    screen_pixels_.resize(count);
    if (SDL_RenderReadPixels(renderer_, &area, SDL_PIXELFORMAT_ABGR8888, screen_pixels_.data(), pitch) != 0)
        return false;
    if (SDL_SetRenderTarget(renderer_, target) != 0) return false;
    const bool read =
        SDL_RenderReadPixels(renderer_, &area, SDL_PIXELFORMAT_ABGR8888, target_pixels_.data(), pitch) == 0;
    SDL_SetRenderTarget(renderer_, nullptr);
    if (!read) return false;
    void* locked = nullptr;
    int locked_pitch = 0;
    if (SDL_LockTexture(blended_, &area, &locked, &locked_pitch) != 0) return false;
    for (int y = 0; y < area.h; ++y) {
        const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(area.w);
        BlendModulatedRow(target_pixels_.data() + row, screen_pixels_.data() + row,
                          reinterpret_cast<Uint32*>(static_cast<Uint8*>(locked) +
                                                    static_cast<std::ptrdiff_t>(y) * locked_pitch),
                          area.w, alpha);
    }
    SDL_UnlockTexture(blended_);
    SDL_SetTextureBlendMode(blended_, SDL_BLENDMODE_NONE);
    SDL_RenderCopy(renderer_, blended_, &area, &area);
    return true;
}

// SDL's software renderer blends a translucent fill one pixel at a time, each through a read, three
// divisions and a repack: the menus' full-screen dimming and their panels cost more than the rest of
// the menu frame. Here the covered pixels are blended in place on the screen's surface, four at a time
// with SDL's integer steps.
bool DrawQueueRenderer::BlendFillOntoScreen(const SDL_Rect& rect, SDL_Color color) {
    // Beyond 2^24 SDL's float coordinates round; empty rectangles it widens to one pixel. Both stay its.
    constexpr int kExact = 1 << 24;
    if (rect.w <= 0 || rect.h <= 0 || rect.w >= kExact || rect.h >= kExact || rect.x <= -kExact ||
        rect.x >= kExact || rect.y <= -kExact || rect.y >= kExact)
        return false;
    int w = 0, h = 0;
    if (!PlainScreen(w, h)) return false;
    // Blended in the window's own layout, the one its surface holds. A renderer over a surface of ours
    // does not tell its layout.
    SDL_Window* window = SDL_RenderGetWindow(renderer_);
    if (window == nullptr) return false;
    const Uint32 format = SDL_GetWindowPixelFormat(window);
    const std::optional<FillBlend> blend = FillBlendFor(format, color);
    if (!blend) return false;
    SDL_Surface* const surface = BlitScreen();
    if (surface == nullptr || surface->format->format != format || SDL_MUSTLOCK(surface)) return false;
    const SDL_Rect screen{0, 0, w, h};
    SDL_Rect area{};
    if (SDL_IntersectRect(&rect, &screen, &area) != SDL_TRUE || !ClipToScreen(area)) return true;
    LandSdlQueue();
    for (int y = 0; y < area.h; ++y) {
        Uint32* const row = PixelsAt(surface, area.x, area.y + y);
        BlendFillRow(row, row, area.w, *blend);
    }
    return true;
}

void DrawQueueRenderer::LoadImage(const DrawCommand& cmd) {
    // The n-th LoadImage is image n; an entry is made whatever happens so later indices stay in step.
    if (cmd.index >= images_.size()) {
        images_.resize(cmd.index + 1);
        pending_.resize(cmd.index + 1);
    }
    ImageTexture& entry = images_[cmd.index];
    if (entry.texture != nullptr) {
        if (scaled_) scaled_->Release(cmd.index);
        SDL_DestroyTexture(entry.texture);
        entry = {};
    }
    // Decoded when first drawn: the world names every sprite of every prototype, in four rotations and
    // a gray variant each, and a city draws few of them.
    pending_[cmd.index] = cmd.text != nullptr ? cmd.text : "";
}

void DrawQueueRenderer::DecodeImage(std::size_t index) {
    const std::string reference = std::move(pending_[index]);
    pending_[index].clear();
    const ImageModifiers mods = ParseImageModifiers(reference.c_str());
    if (mods.file.empty()) return;
    const std::string file = ResolveInstallPath(mods.file);
    const bool installed = !IsAbsolutePath(mods.file) || file.starts_with(InstallDir());
    try {
        images_[index] =
            LoadImageTexture(renderer_, file, linear_, mods.gray, mods.white_outline, mods.color);
    } catch (const std::string& error) {
        // An installation image that is missing is a broken installation; a downloaded icon that cannot
        // be read only goes undrawn. Either way the line says why.
        std::fprintf(stderr, "%s %s\n", error.c_str(), SDL_GetError());
        if (installed || error.starts_with("Can't upload")) throw;
        return;
    }
    ++textures_created_;
}

void DrawQueueRenderer::DrawImage(const DrawCommand& cmd, const SDL_Rect& rect) {
    if (cmd.index >= images_.size()) return;
    if (!pending_[cmd.index].empty()) DecodeImage(cmd.index);
    const ImageTexture& image = images_[cmd.index];
    if (image.texture == nullptr) return;
    const SDL_Rect dst = FitImage(image.width, image.height, rect, cmd.y_align);
    SDL_Texture* texture = image.texture;
    Uint32 color = cmd.color;
    if (scaled_) {
        // SDL takes the copy's place in float coordinates: beyond 2^24 they round, and stay SDL's.
        constexpr int kExact = 1 << 24;
        SDL_Surface* const screen = drawing_into_ ? OwnedShadow() : BlitScreen();
        const bool blit = screen != nullptr && dst.x > -kExact && dst.x < kExact && dst.y > -kExact &&
                          dst.y < kExact && dst.w < kExact && dst.h < kExact;
        const std::size_t created = scaled_->Created();
        // A tinted copy, at any size, first looks for its tint applied ahead.
        ScaledImageCache::Copy copy = scaled_->Tinted(cmd.index, image.texture, dst.w, dst.h, color, blit);
        if (!copy.found() && (dst.w != image.width || dst.h != image.height)) {
            copy = scaled_->Scaled(cmd.index, image.texture, dst.w, dst.h, blit);
            copy.color = color;
        }
        textures_created_ += scaled_->Created() - created;
        if (copy.surface != nullptr) {
            BlitOntoScreen(screen, copy.surface, copy.color, dst);
            return;
        }
        if (copy.texture != nullptr) {
            texture = copy.texture;
            color = copy.color;
        }
    }
    if (drawing_into_) SyncShadow(*drawing_into_);
    CopyTinted(renderer_, texture, color, dst);
    sdl_queued_ = true;
}

SDL_Surface* DrawQueueRenderer::OwnedShadow() {
    if (!drawing_into_ || *drawing_into_ >= shadows_.size()) return nullptr;
    const Shadow& shadow = shadows_[*drawing_into_];
    return shadow.owns ? shadow.surface : nullptr;
}

bool DrawQueueRenderer::FillShadow(SDL_Color color) {
    const std::size_t index = *drawing_into_;
    // Only where copies onto the screen are blitted too: the target is blended from here onto the screen.
    if (!scaled_ || index >= targets_.size() ||
        (context_->surface == nullptr && SDL_RenderGetWindow(renderer_) == nullptr))
        return false;
    SDL_Texture* const texture = targets_[index].Texture();
    Uint32 format = 0;
    int w = 0, h = 0;
    if (texture == nullptr || SDL_GetRenderTarget(renderer_) != texture ||
        SDL_QueryTexture(texture, &format, nullptr, &w, &h) != 0 || format != SDL_PIXELFORMAT_ABGR8888)
        return false;
    if (!Unscaled(w, h)) return false;
    SDL_Rect area{0, 0, w, h};
    const bool any = ClipToScreen(area);
    if (index >= shadows_.size()) shadows_.resize(index + 1);
    Shadow& shadow = shadows_[index];
    // A fill of part of the target needs the pixels it leaves, which its texture holds.
    if (!shadow.owns && (area.x != 0 || area.y != 0 || area.w != w || area.h != h)) return !any;
    if (shadow.surface != nullptr && (shadow.surface->w != w || shadow.surface->h != h)) {
        SDL_FreeSurface(shadow.surface);
        shadow.surface = nullptr;
        shadow.owns = false;
    }
    if (shadow.surface == nullptr) {
        shadow.surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, format);
        if (shadow.surface == nullptr) return false;
    }
    // Drawing SDL holds for the texture would land after the fill.
    if (!shadow.owns) SDL_RenderFlush(renderer_);
    SDL_FillRect(shadow.surface, &area,
                 SDL_MapRGBA(shadow.surface->format, color.r, color.g, color.b, color.a));
    shadow.owns = true;
    return true;
}

void DrawQueueRenderer::SyncShadow(std::size_t target) {
    if (target >= shadows_.size() || !shadows_[target].owns) return;
    Shadow& shadow = shadows_[target];
    shadow.owns = false;
    if (target < targets_.size() && targets_[target].Texture() != nullptr)
        SDL_UpdateTexture(targets_[target].Texture(), nullptr, shadow.surface->pixels, shadow.surface->pitch);
}

void DrawQueueRenderer::LandSdlQueue() {
    if (!sdl_queued_) return;
    SDL_RenderFlush(renderer_);
    sdl_queued_ = false;
}

SDL_Surface* DrawQueueRenderer::BlitScreen() {
    if (!screen_known_) {
        screen_known_ = true;
        screen_ = nullptr;
        int w = 0, h = 0;
        if (PlainScreen(w, h)) {
            // A software renderer over a window draws into the window's surface.
            SDL_Surface* surface = context_->surface;
            if (surface == nullptr)
                if (SDL_Window* window = SDL_RenderGetWindow(renderer_))
                    surface = SDL_GetWindowSurface(window);
            if (surface != nullptr && surface->w == w && surface->h == h) screen_ = surface;
        }
    }
    return screen_;
}

// What SDL's software renderer does for an unscaled copy (its clip set on the surface, the texture's
// modulation on the texture's surface, then SDL_BlitSurface), done here without queueing a command and
// running it: at far zoom a frame is a hundred thousand copies of a few pixels each, and SDL's work
// around each one costs more than the blit.
void DrawQueueRenderer::BlitOntoScreen(SDL_Surface* screen, SDL_Surface* image, Uint32 color,
                                       const SDL_Rect& dst) {
    LandSdlQueue();
    const SDL_Rect bounds{0, 0, screen->w, screen->h};
    SDL_Rect clip = bounds;
    if (SDL_RenderIsClipEnabled(renderer_) == SDL_TRUE) {
        SDL_Rect set{};
        SDL_RenderGetClipRect(renderer_, &set);
        if (SDL_IntersectRect(&set, &bounds, &clip) != SDL_TRUE) return;
    }
    // Unmodulated, SDL's blend of an image's own alpha is done here four pixels at a time.
    if (color == 0xFFFFFFFFu && BlitPixelAlpha(image, screen, dst.x, dst.y, clip)) return;
    const SDL_Color c = Unpack(color);
    SDL_SetSurfaceColorMod(image, c.r, c.g, c.b);
    SDL_SetSurfaceAlphaMod(image, c.a);
    SDL_Rect before{};
    SDL_GetClipRect(screen, &before);
    SDL_SetClipRect(screen, &clip);
    SDL_Rect at = dst;
    SDL_BlitSurface(image, nullptr, screen, &at);
    SDL_SetClipRect(screen, &before);
}

void DrawQueueRenderer::RenderText(const DrawCommand& cmd) {
    if (cmd.index >= texts_.size()) {
        texts_.resize(cmd.index + 1);
        wrapped_.resize(cmd.index + 1);
    }
    FreeText(cmd.index);
    if (cmd.text == nullptr || cmd.text[0] == '\0') return;
    texts_[cmd.index] = RenderTextTexture(context_->font, renderer_, cmd.text);
    wrapped_[cmd.index].text = cmd.text;
    ++textures_created_;
}

void DrawQueueRenderer::FreeText(std::size_t slot) {
    if (slot >= texts_.size()) return;
    WrappedText& wrapped = wrapped_[slot];
    if (wrapped.texture) SDL_DestroyTexture(wrapped.texture->texture);
    wrapped = WrappedText{};
    if (!texts_[slot]) return;
    SDL_DestroyTexture(texts_[slot]->texture);
    texts_[slot].reset();
}

const TextTexture& DrawQueueRenderer::TextToDraw(std::size_t slot, const SDL_Rect& rect) {
    // A text too wide for its box is shrunk to fit, past reading in a small window where the UI's text
    // is small already. Where the box has room for more lines, it is broken into lines that fit across
    // at the UI's text size instead.
    const TextTexture& plain = *texts_[slot];
    const float line = static_cast<float>(kFontSize) * scale_;
    const float drawn_per_pixel = line * static_cast<float>(plain.lines) / static_cast<float>(plain.height);
    if (static_cast<float>(plain.width) * drawn_per_pixel <= static_cast<float>(rect.w) ||
        static_cast<float>(rect.h) < 2.0f * line)
        return plain;
    const int width = static_cast<int>(static_cast<float>(rect.w) / drawn_per_pixel);
    if (width <= 0) return plain;
    WrappedText& wrapped = wrapped_[slot];
    if (wrapped.width != width) {
        if (wrapped.texture) SDL_DestroyTexture(wrapped.texture->texture);
        wrapped.texture.reset();
        wrapped.texture = RenderTextTexture(context_->font, renderer_, wrapped.text, width);
        wrapped.width = width;
        ++textures_created_;
    }
    // Broken into more lines than the box holds, the text is shrunk again: the larger of the two is drawn.
    const TextTexture& broken = *wrapped.texture;
    const SDL_Rect as_is = FitText(plain.width, plain.height, plain.lines, rect, 0);
    const SDL_Rect as_broken = FitText(broken.width, broken.height, broken.lines, rect, 0);
    return as_broken.h * plain.lines > as_is.h * broken.lines ? broken : plain;
}

SDL_Rect DrawQueueRenderer::FitImage(int tex_w, int tex_h, const SDL_Rect& r, int y_align) const {
    if (tex_w <= 0 || tex_h <= 0 || r.w <= 0 || r.h <= 0) return {r.x, r.y, 0, 0};
    // The divisions depend on the sizes only, and a world frame fits a hundred thousand images of a few
    // sizes: they are kept by size. The position is added with the same float steps as ever.
    const auto slot =
        static_cast<std::size_t>(static_cast<unsigned>(tex_w) * 31u + static_cast<unsigned>(tex_h) * 17u +
                                 static_cast<unsigned>(r.w) * 7u + static_cast<unsigned>(r.h) * 3u +
                                 static_cast<unsigned>(y_align)) %
        fits_.size();
    FitShape& f = fits_[slot];
    if (f.tex_w != tex_w || f.tex_h != tex_h || f.w != r.w || f.h != r.h || f.y_align != y_align) {
        f = {};
        f.tex_w = tex_w;
        f.tex_h = tex_h;
        f.w = r.w;
        f.h = r.h;
        f.y_align = y_align;
        const float aspect = static_cast<float>(tex_w) / static_cast<float>(tex_h);
        const float w = static_cast<float>(r.w);
        const float h = static_cast<float>(r.h);
        f.across = w / h > aspect;
        if (f.across) {
            f.fit_w = Trunc(w / ((w / h) / aspect));
            f.offset = (w - static_cast<float>(f.fit_w)) * 0.5f;
            f.fit_h = r.h;
        } else {
            f.fit_h = Trunc(h / (aspect / (w / h)));
            f.offset = (h - static_cast<float>(f.fit_h)) * (static_cast<float>(y_align) * 0.5f);
            f.fit_w = r.w;
        }
        const float s = icon_scale_;
        f.shrink_x = (1.0f - s) * static_cast<float>(f.fit_w) * 0.5f;
        f.shrink_y = (1.0f - s) * static_cast<float>(f.fit_h) * 0.5f;
        f.scaled_w = Trunc(static_cast<float>(f.fit_w) * s);
        f.scaled_h = Trunc(static_cast<float>(f.fit_h) * s);
    }
    const int x1 = f.across ? Trunc(f.offset + static_cast<float>(r.x)) : r.x;
    const int y1 = f.across ? r.y : Trunc(f.offset + static_cast<float>(r.y));
    return {Trunc(f.shrink_x + static_cast<float>(x1)), Trunc(f.shrink_y + static_cast<float>(y1)),
            f.scaled_w, f.scaled_h};
}

SDL_Rect DrawQueueRenderer::FitText(int tex_w, int tex_h, int lines, const SDL_Rect& r, int x_align) const {
    if (tex_w <= 0 || tex_h <= 0 || r.w <= 0 || r.h <= 0) return {r.x, r.y, 0, 0};
    const float aspect = static_cast<float>(tex_w) / static_cast<float>(tex_h);
    const float w = static_cast<float>(r.w);
    const float h = static_cast<float>(r.h);
    const float align = static_cast<float>(x_align) * 0.5f;
    int x1, y1, W, H;
    if (w / h > aspect) {
        W = Trunc(w / ((w / h) / aspect));
        x1 = Trunc((w - static_cast<float>(W)) * align + static_cast<float>(r.x));
        y1 = r.y;
        H = r.h;
    } else {
        H = Trunc(h / (aspect / (w / h)));
        y1 = Trunc((h - static_cast<float>(H)) * 0.5f + static_cast<float>(r.y));
        x1 = r.x;
        W = r.w;
    }
    const int limit = Trunc(static_cast<float>(kFontSize) * scale_ * static_cast<float>(lines));
    if (H > limit) {
        const int W2 = Trunc(static_cast<float>(W) * (static_cast<float>(limit) / static_cast<float>(H)));
        return {Trunc(static_cast<float>(W - W2) * align + static_cast<float>(x1)),
                Trunc(static_cast<float>(H - limit) * 0.5f + static_cast<float>(y1)), W2, limit};
    }
    return {x1, y1, W, H};
}
