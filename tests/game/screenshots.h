#pragma once

// Frames of the real game read back from its renderer, and kept as PNG files in the artifacts folder.

#include <SDL.h>
#include <SDL_image.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "game/game.h"

namespace game_test {

// What the renderer shows, read back as 8-bit RGBA.
struct Screenshot {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint8_t> rgba;

    std::array<std::uint8_t, 3> at(std::int32_t x, std::int32_t y) const {
        const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x) * 4;
        return {rgba[i], rgba[i + 1], rgba[i + 2]};
    }
};

// What the renderer holds now; called from `Game::before_present`.
inline Screenshot read_screen(SDL_Renderer* renderer) {
    Screenshot shot;
    SDL_GetRendererOutputSize(renderer, &shot.width, &shot.height);
    shot.rgba.resize(static_cast<std::size_t>(shot.width) * static_cast<std::size_t>(shot.height) * 4);
    EXPECT_EQ(
        SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ABGR8888, shot.rgba.data(), shot.width * 4),
        0)
        << SDL_GetError();
    return shot;
}

// The next frame as drawn, read back before it is shown; `run_frame` runs that one frame.
template <class RunFrame>
Screenshot take_screenshot(Game& game, RunFrame&& run_frame) {
    Screenshot shot;
    game.before_present = [&shot](SDL_Renderer* renderer) { shot = read_screen(renderer); };
    run_frame(game);
    game.before_present = nullptr;
    EXPECT_FALSE(shot.rgba.empty()) << "no frame was drawn";
    return shot;
}

inline Screenshot take_screenshot(Game& game) {
    return take_screenshot(game, [](Game& g) { g.Frame(); });
}

// Saves the screenshot in the artifacts folder; the video driver's name keeps runs apart.
inline void save_screenshot(const Screenshot& shot, const std::string& name) {
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(shot.rgba.data()), shot.width,
                                           shot.height, 32, shot.width * 4, SDL_PIXELFORMAT_ABGR8888);
    ASSERT_NE(surface, nullptr);
    const char* driver = SDL_GetCurrentVideoDriver();
    const std::string file = std::string(driver != nullptr ? driver : "none") + "-" + name;
    std::filesystem::create_directories(QUARVANE_ARTIFACTS_DIR);
    EXPECT_EQ(IMG_SavePNG(surface, (std::filesystem::path(QUARVANE_ARTIFACTS_DIR) / file).c_str()), 0)
        << SDL_GetError();
    SDL_FreeSurface(surface);
}

inline void save_screenshot(Game& game, const std::string& name) {
    save_screenshot(take_screenshot(game), name);
}

} // namespace game_test
