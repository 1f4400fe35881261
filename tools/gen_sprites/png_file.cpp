/*
 * Converts a canvas to 8-bit RGBA bytes and wraps them in an SDL surface that uses those bytes in
 * place. It saves the surface through SDL_image to the target name plus .part, then renames it
 * onto the target, and removes the temporary file if the save or the rename fails.
 */
#include "tools/gen_sprites/png_file.h"

#include <SDL.h>
#include <SDL_image.h>

#include <system_error>

namespace gen_sprites {

std::string write_png(const Canvas& canvas, const std::filesystem::path& path) {
    std::vector<std::uint8_t> bytes = canvas.rgba8();
    // The surface borrows bytes, so it is freed while bytes is still alive. The pitch is four
    // bytes per pixel with no padding.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(bytes.data(), canvas.width(), canvas.height(),
                                                              32, canvas.width() * 4, SDL_PIXELFORMAT_RGBA32);
    if (surface == nullptr) return std::string("can't make a surface: ") + SDL_GetError();
    const std::filesystem::path temporary = path.string() + ".part";
    const int saved = IMG_SavePNG(surface, temporary.string().c_str());
    SDL_FreeSurface(surface);
    std::error_code ec;
    if (saved != 0) {
        std::filesystem::remove(temporary, ec);
        return "can't write '" + temporary.string() + "': " + SDL_GetError();
    }
    std::filesystem::rename(temporary, path, ec);
    if (ec) {
        std::filesystem::remove(temporary, ec);
        return "can't rename '" + temporary.string() + "': " + ec.message();
    }
    return {};
}

} // namespace gen_sprites
