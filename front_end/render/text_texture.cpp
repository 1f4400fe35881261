/*
 * Renders the text white into a surface, wrapped by SDL_ttf, counts its lines, and uploads it as a
 * texture with nearest scaling. The surface is freed whether or not the upload works.
 */
#include "render/text_texture.h"

#include <algorithm>

TextTexture RenderTextTexture(TTF_Font* font, SDL_Renderer* renderer, const std::string& text,
                              int wrap_width) {
    // Without wrapping, the line count follows the breaks: "a\nb" gives 2.
    int lines = 1 + static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    SDL_Surface* surface = TTF_RenderUTF8_Blended_Wrapped(font, text.c_str(), SDL_Color{255, 255, 255, 255},
                                                          static_cast<Uint32>(std::max(wrap_width, 0)));
    if (surface == nullptr) throw "Can't render text to surface.";
    // SDL_ttf chose the breaks: its lines lie one line skip apart.
    if (const int skip = TTF_FontLineSkip(font); wrap_width > 0 && skip > 0)
        lines = std::max(1, (surface->h + skip / 2) / skip);
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
    SDL_Texture* texture = SDL_CreateTextureFromSurface(renderer, surface);
    const int w = surface->w;
    const int h = surface->h;
    // The surface is freed before the throw, so a failed upload frees it as well.
    SDL_FreeSurface(surface);
    if (texture == nullptr) throw std::string("Can't load text surface into texture: ") + SDL_GetError();
    return {texture, w, h, lines};
}
