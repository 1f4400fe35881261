#include "render/draw_queue_renderer.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "render/image_modifiers.h"
#include "render/install_dir.h"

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
    for (auto& image : images_)
        if (image.texture != nullptr) SDL_DestroyTexture(image.texture);
    for (auto& text : texts_)
        if (text) SDL_DestroyTexture(text->texture);
}

void DrawQueueRenderer::Run() {
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
    if (scaled_) scaled_->NextFrame();
    DrawCommand cmd;
    while (draw_queue_pop(queue_, &cmd)) {
        CommandRelease release{&cmd};
        Execute(cmd);
    }
}

void DrawQueueRenderer::Execute(const DrawCommand& cmd) {
    const SDL_Rect rect{cmd.x, cmd.y, cmd.w, cmd.h};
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
            if (targets_[cmd.index].Texture() != before) ++textures_created_;
        }
        break;
    case DRAW_END_TARGET:
        SDL_SetRenderTarget(renderer_, nullptr);
        break;
    case DRAW_DRAW_TARGET:
        if (cmd.index < targets_.size()) {
            SDL_Texture* texture = targets_[cmd.index].Texture();
            SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
            const SDL_Color c = Unpack(cmd.color);
            SDL_SetTextureColorMod(texture, c.r, c.g, c.b);
            SDL_SetTextureAlphaMod(texture, c.a);
            SDL_RenderCopy(renderer_, texture, nullptr, nullptr);
        }
        break;
    case DRAW_FILL_SCREEN: {
        const SDL_Color c = Unpack(cmd.color);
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
            const TextTexture& text = *texts_[cmd.index];
            CopyTinted(renderer_, text.texture, cmd.color,
                       FitText(text.width, text.height, text.lines, rect, cmd.x_align));
        }
        break;
    case DRAW_DRAW_RECT_OUTLINE:
    case DRAW_FILL_RECT: {
        const SDL_Color c = Unpack(cmd.color);
        SDL_SetRenderDrawColor(renderer_, c.r, c.g, c.b, c.a);
        if (cmd.kind == DRAW_FILL_RECT)
            SDL_RenderFillRect(renderer_, &rect);
        else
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
        const std::size_t created = scaled_->Created();
        // A tinted copy, at any size, first looks for its tint applied ahead.
        const ScaledImageCache::Copy tinted = scaled_->Tinted(cmd.index, image.texture, dst.w, dst.h, color);
        if (tinted.texture != nullptr) {
            texture = tinted.texture;
            color = tinted.color;
        } else if (dst.w != image.width || dst.h != image.height) {
            if (SDL_Texture* at_size = scaled_->Scaled(cmd.index, image.texture, dst.w, dst.h))
                texture = at_size;
        }
        textures_created_ += scaled_->Created() - created;
    }
    CopyTinted(renderer_, texture, color, dst);
}

void DrawQueueRenderer::RenderText(const DrawCommand& cmd) {
    if (cmd.index >= texts_.size()) texts_.resize(cmd.index + 1);
    FreeText(cmd.index);
    if (cmd.text == nullptr || cmd.text[0] == '\0') return;
    texts_[cmd.index] = RenderTextTexture(context_->font, renderer_, cmd.text);
    ++textures_created_;
}

void DrawQueueRenderer::FreeText(std::size_t slot) {
    if (slot >= texts_.size() || !texts_[slot]) return;
    SDL_DestroyTexture(texts_[slot]->texture);
    texts_[slot].reset();
}

SDL_Rect DrawQueueRenderer::FitImage(int tex_w, int tex_h, const SDL_Rect& r, int y_align) const {
    if (tex_w <= 0 || tex_h <= 0 || r.w <= 0 || r.h <= 0) return {r.x, r.y, 0, 0};
    const float aspect = static_cast<float>(tex_w) / static_cast<float>(tex_h);
    const float w = static_cast<float>(r.w);
    const float h = static_cast<float>(r.h);
    int x1, y1, W, H;
    if (w / h > aspect) {
        W = Trunc(w / ((w / h) / aspect));
        x1 = Trunc((w - static_cast<float>(W)) * 0.5f + static_cast<float>(r.x));
        y1 = r.y;
        H = r.h;
    } else {
        H = Trunc(h / (aspect / (w / h)));
        y1 = Trunc((h - static_cast<float>(H)) * (static_cast<float>(y_align) * 0.5f) +
                   static_cast<float>(r.y));
        x1 = r.x;
        W = r.w;
    }
    const float s = icon_scale_;
    return {Trunc((1.0f - s) * static_cast<float>(W) * 0.5f + static_cast<float>(x1)),
            Trunc((1.0f - s) * static_cast<float>(H) * 0.5f + static_cast<float>(y1)),
            Trunc(static_cast<float>(W) * s), Trunc(static_cast<float>(H) * s)};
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
