#include <gtest/gtest.h>

#include "render/draw_queue_renderer.h"
#include "test_queue.h"
#include "tests/front_end/sdl_canvas.h"

namespace quarvane {
namespace {

bool operator==(const SDL_Rect& a, const SDL_Rect& b) {
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

std::string Show(const SDL_Rect& r) {
    return "(" + std::to_string(r.x) + ", " + std::to_string(r.y) + ", " + std::to_string(r.w) + ", " +
           std::to_string(r.h) + ")";
}

struct FitCase {
    const char* what;
    float icon_scale;
    int tw, th;
    SDL_Rect rect;
    int y_align;
    SDL_Rect want;
};

TEST(FitImage, KeepsAspectAlignsAndShrinksToTheIconScale) {
    const FitCase cases[] = {
        {"tall box, bottom, 0.9", 0.9f, 100, 50, {7, 11, 200, 200}, 2, {17, 116, 180, 90}},
        {"tall box, top", 1.0f, 100, 50, {7, 11, 200, 200}, 0, {7, 11, 200, 100}},
        {"tall box, center", 1.0f, 100, 50, {7, 11, 200, 200}, 1, {7, 61, 200, 100}},
        {"wide box centres across", 1.0f, 100, 100, {10, 20, 400, 100}, 2, {160, 20, 100, 100}},
        {"wide box, 0.9", 0.9f, 100, 100, {10, 20, 400, 100}, 0, {165, 25, 90, 90}},
        {"exact fit", 1.0f, 30, 20, {-5, -6, 30, 20}, 2, {-5, -6, 30, 20}},
        {"empty box draws nothing", 1.0f, 30, 20, {3, 4, 0, 20}, 2, {3, 4, 0, 0}},
    };
    test::TestQueue q(10, 10);
    test::SdlCanvas canvas(10, 10);
    for (const auto& c : cases) {
        DrawQueueRenderer r(canvas.context(), q.flat(), false, c.icon_scale);
        const SDL_Rect got = r.FitImage(c.tw, c.th, c.rect, c.y_align);
        EXPECT_TRUE(got == c.want) << c.what << ": " << Show(got) << " want " << Show(c.want);
    }
}

struct TextCase {
    const char* what;
    float scale;
    int lines;
    SDL_Rect rect;
    int x_align;
    SDL_Rect want;
};

TEST(FitText, AtMost36PixelsPerLineCentredDownAlignedAcross) {
    // A 50 × 36 text in a tall 100 × 400 box fits 100 × 72 at y + 164, then the 36-pixel limit halves it.
    const TextCase cases[] = {
        {"left", 1.0f, 1, {10, 20, 100, 400}, 0, {10, 202, 50, 36}},
        {"center", 1.0f, 1, {10, 20, 100, 400}, 1, {35, 202, 50, 36}},
        {"right", 1.0f, 1, {10, 20, 100, 400}, 2, {60, 202, 50, 36}},
        {"scale 2 lifts the limit", 2.0f, 1, {10, 20, 100, 400}, 1, {10, 184, 100, 72}},
        {"two lines lift the limit", 1.0f, 2, {10, 20, 100, 400}, 1, {10, 184, 100, 72}},
        {"scale 0.5", 0.5f, 1, {10, 20, 100, 400}, 0, {10, 211, 25, 18}},
        {"wide box aligns across", 1.0f, 1, {0, 0, 400, 18}, 2, {375, 0, 25, 18}},
        {"wide box centred", 1.0f, 1, {0, 0, 400, 18}, 1, {187, 0, 25, 18}},
    };
    test::TestQueue q(10, 10);
    test::SdlCanvas canvas(10, 10);
    for (const auto& c : cases) {
        DrawQueueRenderer r(canvas.context(), q.flat(), false, 0.9f);
        r.SetScale(c.scale);
        const SDL_Rect got = r.FitText(50, 36, c.lines, c.rect, c.x_align);
        EXPECT_TRUE(got == c.want) << c.what << ": " << Show(got) << " want " << Show(c.want);
    }
}

TEST(FitText, ExtremeRectanglesStayInRange) {
    test::TestQueue q(10, 10);
    test::SdlCanvas canvas(10, 10);
    DrawQueueRenderer r(canvas.context(), q.flat(), false, 0.9f);
    const int big = std::numeric_limits<int>::max();
    const SDL_Rect huge{big - 10, big - 10, big, 1};
    EXPECT_LE(r.FitText(50, 36, 1, huge, 2).w, big);
    EXPECT_LE(r.FitImage(1, 1000000, huge, 2).w, big);
    EXPECT_EQ(r.FitText(0, 36, 1, huge, 2).w, 0);
}

} // namespace
} // namespace quarvane
