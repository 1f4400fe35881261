// gen_sprites: draws every sprite of the game from the building definitions.
//
//   gen_sprites <definitions directory> <installation directory> [--contact-sheet <png>]
//
// Writes <installation>/buildings/<name>.<n>.<layer>.png for every prototype and network piece and
// <installation>/ui/app_icon.png. The output depends only on the definitions: no clock, no
// randomness but one fixed-seed stream per sprite, so two runs give the same bytes.
#include "core/base/broken_invariant.h"
#include "core/protos/load_protos.h"
#include "tools/gen_sprites/catalogue.h"
#include "tools/gen_sprites/png_file.h"

#include <SDL.h>
#include <SDL_image.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

namespace fs = std::filesystem;
using namespace gen_sprites;

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Half size, each pixel the mean of four (premultiplied, so edges stay clean).
Canvas half(const Canvas& c) {
    // Rounds up so an odd size keeps its last row and column: a 7-pixel width gives 4 columns, and
    // for column 3 the clamp below reads source column 6 twice.
    Canvas out((c.width() + 1) / 2, (c.height() + 1) / 2);
    Canvas& o = out;
    for (int y = 0; y < o.height(); ++y)
        for (int x = 0; x < o.width(); ++x) {
            float sum[4] = {0, 0, 0, 0};
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    const int sx = std::min(c.width() - 1, 2 * x + dx),
                              sy = std::min(c.height() - 1, 2 * y + dy);
                    const float* p = c.pixel(sx, sy);
                    for (int k = 0; k < 4; ++k)
                        sum[k] += p[k] * 0.25f;
                }
            o.set_pixel(x, y, sum);
        }
    return out;
}

// Seconds summed over the whole run: planning and rendering go to draw, and PNG encoding and file
// writing go to encode.
struct Timing {
    double draw = 0;
    double encode = 0;
};

// Adds the time of the whole write_png call to timing.encode even when it fails, prints any error
// text, and returns true only when that text is empty.
bool write(const Canvas& canvas, const fs::path& path, Timing& timing) {
    const auto start = Clock::now();
    const std::string error = write_png(canvas, path);
    timing.encode += seconds_since(start);
    if (!error.empty()) std::fprintf(stderr, "gen_sprites: %s\n", error.c_str());
    return error.empty();
}

// Stops at the first failure and returns 1: a definitions path that is not a directory, a
// buildings directory that can't be created, or any failed write. Returns 0 once every image, the
// icon and any contact sheet are written.
int run(const fs::path& definitions, const fs::path& out, const std::optional<fs::path>& sheet_path) {
    std::error_code ec;
    if (!fs::is_directory(definitions, ec)) {
        std::fprintf(stderr, "gen_sprites: '%s' is not a directory\n", definitions.string().c_str());
        return 1;
    }
    const quarvane::AllProtos protos = quarvane::load_protos(definitions.string(), false);
    Timing timing;
    const auto start = Clock::now();
    // Planning is counted as drawing time.
    std::vector<Job> jobs = plan(protos);
    timing.draw += seconds_since(start);

    std::vector<Canvas> sheet_cells;
    std::size_t files = 0;
    for (const Job& job : jobs) {
        // Joining job.base under buildings and then taking the parent also creates any directory
        // part that base carries, not only buildings itself.
        const fs::path dir = (out / "buildings" / job.base).parent_path();
        fs::create_directories(dir, ec);
        if (ec) {
            std::fprintf(stderr, "gen_sprites: can't create '%s': %s\n", dir.string().c_str(),
                         ec.message().c_str());
            return 1;
        }
        // n goes to render as the number of quarter turns, so each job gives four views, written
        // as base.0 to base.3 before the layer name.
        for (int n = 0; n < 4; ++n) {
            const auto t0 = Clock::now();
            // image_size measures the scene over all four turns, so the four images of one job
            // come out the same size.
            const ImageSize size = image_size(job.scene);
            Canvas canvas(size.width, size.height);
            render(job.scene, n, canvas);
            timing.draw += seconds_since(t0);
            const fs::path file =
                out / "buildings" / (job.base + "." + std::to_string(n) + "." + job.layer + ".png");
            if (!write(canvas, file, timing)) return 1;
            ++files;
            // Only view 0 goes on the contact sheet, and never for the above.cars layer.
            if (sheet_path && n == 0 && job.layer != "above.cars") sheet_cells.push_back(half(canvas));
        }
    }

    // The window icon: a cottage on its lawn, at half size on a square.
    {
        const auto t0 = Clock::now();
        const Scene scene = icon_scene();
        const ImageSize size = image_size(scene);
        Canvas big(size.width, size.height);
        render(scene, 0, big);
        const Canvas small = half(big);
        Canvas icon(128, 128);
        // Centred across and resting on the bottom edge: a 100 by 90 half image is drawn at (14,
        // 38).
        icon.draw(small, (128 - small.width()) / 2, 128 - small.height());
        timing.draw += seconds_since(t0);
        fs::create_directories(out / "ui", ec);
        if (!write(icon, out / "ui" / "app_icon.png", timing)) return 1;
        ++files;
    }

    if (sheet_path) {
        // Every sprite's image 0 at half size on a mid gray, eight to a row, for review.
        const int columns = 8, cell_w = 400;
        // Cells flow left to right across a sheet 3200 pixels wide. Each takes 400 pixels or its
        // width plus 16, whichever is more, and a row is as tall as its tallest cell plus 16.
        int row_h = 0, x = 0, y = 0, total_h = 0;
        std::vector<std::pair<int, int>> at;
        for (const Canvas& c : sheet_cells) {
            const int w = std::max(cell_w, c.width() + 16);
            // A cell that would pass the right edge starts a new row: eight cells up to 384 wide
            // fill a row exactly, and the ninth wraps to x 0 below them.
            if (x + w > columns * cell_w) x = 0, y += row_h, row_h = 0;
            // The image sits 8 pixels in from its cell's top left, leaving the other 8 pixels of
            // margin on its right and bottom.
            at.push_back({x + 8, y + 8});
            x += w;
            row_h = std::max(row_h, c.height() + 16);
            total_h = y + row_h;
        }
        // At least one pixel high, so a sheet with no cells still has a size.
        Canvas sheet(columns * cell_w, std::max(1, total_h));
        sheet.fill(std::vector<Pt>{{0, 0},
                                   {double(sheet.width()), 0},
                                   {double(sheet.width()), double(sheet.height())},
                                   {0, double(sheet.height())}},
                   rgb(120, 124, 120));
        for (std::size_t i = 0; i < sheet_cells.size(); ++i)
            sheet.draw(sheet_cells[i], at[i].first, at[i].second);
        fs::create_directories(sheet_path->parent_path(), ec);
        // The sheet's encoding time is left out of the printed figures.
        Timing ignored;
        if (!write(sheet, *sheet_path, ignored)) return 1;
    }
    // The ratio falls back to 0 when no encoding time was measured.
    std::printf("gen_sprites: %zu images; drawing %.3f s, IMG_SavePNG %.3f s (drawing %.2fx encoding)\n",
                files, timing.draw, timing.encode, timing.encode > 0 ? timing.draw / timing.encode : 0.0);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::optional<fs::path> sheet;
    std::vector<std::string> args;
    // --contact-sheet takes the next argument as its path. Every other argument is positional,
    // including a trailing --contact-sheet with no value, and exactly two positionals are needed
    // or the status is 2.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--contact-sheet" && i + 1 < argc)
            sheet = argv[++i];
        else
            args.push_back(a);
    }
    if (args.size() != 2) {
        std::fprintf(
            stderr,
            "usage: gen_sprites <definitions directory> <installation directory> [--contact-sheet <png>]\n");
        return 2;
    }
    // IMG_Init returns the formats it managed to initialise, so the PNG bit must be set.
    if ((IMG_Init(IMG_INIT_PNG) & IMG_INIT_PNG) == 0) {
        std::fprintf(stderr, "gen_sprites: no PNG support: %s\n", IMG_GetError());
        return 1;
    }
    // Stays 1 when run throws a BrokenInvariant, whose text is printed. IMG_Quit runs after run
    // returns or throws that exception.
    int status = 1;
    try {
        status = run(args[0], args[1], sheet);
    } catch (const quarvane::BrokenInvariant& e) {
        std::fprintf(stderr, "gen_sprites: %s\n", e.what());
    }
    IMG_Quit();
    return status;
}
