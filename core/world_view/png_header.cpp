#include "core/world_view/png_header.h"

#include <csetjmp>
#include <cstdio>
#include <memory>

#include <unistd.h>

#include <fmt/format.h>
#include <png.h>

#include "core/base/read_file.h"
#include "quarvane/flat/images.h"

namespace quarvane::world_view {

namespace {

constexpr std::size_t kReadBuffer = 8192;
static_assert(kMaxImageSide == IMAGE_MAX_SIDE);
static_assert(kMaxImagePixels == IMAGE_MAX_PIXELS);

// libpng reads sizes up to the format's own limit, so an oversized image is told apart from a broken
// header and its size can be named; the game's far lower bound is applied afterwards.
constexpr png_uint_32 kMaxSide = 0x7fffffff;
// Ancillary chunks before the image data (profiles, texts) are bounded; we never look at them.
constexpr png_alloc_size_t kMaxChunk = 8u << 20;

[[noreturn]] void on_png_error(png_structp png, png_const_charp) {
    std::longjmp(png_jmpbuf(png), 1);
}

void on_png_warning(png_structp, png_const_charp) {}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Kept free of objects with destructors: libpng reports errors by longjmp into this frame.
bool read_info(std::FILE* file, PngSize& out) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, on_png_error, on_png_warning);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_user_limits(png, kMaxSide, kMaxSide);
    png_set_chunk_malloc_max(png, kMaxChunk);
    png_init_io(png, file);
    png_read_info(png, info);
    out.width = png_get_image_width(png, info);
    out.height = png_get_image_height(png, info);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

} // namespace

std::string image_bound_text(std::uint32_t width, std::uint32_t height) {
    if (width > kMaxImageSide || height > kMaxImageSide) return fmt::format("{} on a side", kMaxImageSide);
    return fmt::format("{} pixels in all", kMaxImagePixels);
}

PngHeaderResult read_png_size(const std::string& path) {
    // Only a regular file: opening a named pipe would wait for a writer, a directory never reads.
    const auto fd = open_regular_file(path);
    if (!fd) return {std::nullopt, PngHeaderError::open};
    std::unique_ptr<std::FILE, FileCloser> file(::fdopen(*fd, "rb"));
    if (!file) {
        ::close(*fd);
        return {std::nullopt, PngHeaderError::open};
    }
    std::setvbuf(file.get(), nullptr, _IOFBF, kReadBuffer);
    PngSize size;
    if (!read_info(file.get(), size)) return {std::nullopt, PngHeaderError::info};
    if (!image_size_allowed(size.width, size.height)) return {size, PngHeaderError::too_large};
    return {size, std::nullopt};
}

} // namespace quarvane::world_view

ImageHeaderStatus image_png_header(const char* path, uint32_t* width, uint32_t* height) {
    using quarvane::world_view::PngHeaderError;
    if (path == nullptr) return IMAGE_HEADER_CANT_OPEN;
    const auto header = quarvane::world_view::read_png_size(path);
    if (header.size) {
        if (width != nullptr) *width = header.size->width;
        if (height != nullptr) *height = header.size->height;
    }
    if (!header.error) return IMAGE_HEADER_OK;
    switch (*header.error) {
    case PngHeaderError::open:
        return IMAGE_HEADER_CANT_OPEN;
    case PngHeaderError::info:
        return IMAGE_HEADER_NOT_PNG;
    case PngHeaderError::too_large:
        return IMAGE_HEADER_TOO_LARGE;
    }
    return IMAGE_HEADER_NOT_PNG;
}
