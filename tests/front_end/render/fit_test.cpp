/*
 * Checks DrawQueueRenderer's FitImage and FitText against hand-worked rectangles. Images keep
 * their aspect, are aligned in the box and are shrunk about their centre by the icon scale. Text
 * is fitted, capped in height per line and aligned across. A seeded random run checks that
 * FitImage's answer depends only on its arguments, never on what the same renderer fitted before.
 */
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "render/draw_queue_renderer.h"
#include "test_queue.h"
#include "tests/front_end/sdl_canvas.h"

namespace quarvane {
namespace {

// Compares all four fields so a whole expected rectangle is checked in one expectation; Show
// prints both sides when it fails.
bool operator==(const SDL_Rect& a, const SDL_Rect& b) {
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

std::string Show(const SDL_Rect& r) {
    return "(" + std::to_string(r.x) + ", " + std::to_string(r.y) + ", " + std::to_string(r.w) + ", " +
           std::to_string(r.h) + ")";
}

// One FitImage case: a tw × th image fitted into rect under icon_scale, with y_align 0 top, 1
// centre, 2 bottom. Worked: 100 × 50 in 200 × 200 fits 200 × 100, bottom-aligned at y 11 + 100 =
// 111; 0.9 shrinks it about its centre to 180 × 90 at (7 + 10, 111 + 5) = (17, 116).
struct FitCase {
    const char* what;
    float icon_scale;
    int tw, th;
    SDL_Rect rect;
    int y_align;
    SDL_Rect want;
};

TEST(FitImage, KeepsAspectAlignsAndShrinksToTheIconScale) {
    // In a wide box the fitted square is centred across whatever y_align says: 100 × 100 in 400 ×
    // 100 lands at x 10 + 150 = 160.
    const FitCase cases[] = {
        {"tall box, bottom, 0.9", 0.9f, 100, 50, {7, 11, 200, 200}, 2, {17, 116, 180, 90}},
        {"tall box, top", 1.0f, 100, 50, {7, 11, 200, 200}, 0, {7, 11, 200, 100}},
        {"tall box, center", 1.0f, 100, 50, {7, 11, 200, 200}, 1, {7, 61, 200, 100}},
        {"wide box centres across", 1.0f, 100, 100, {10, 20, 400, 100}, 2, {160, 20, 100, 100}},
        {"wide box, 0.9", 0.9f, 100, 100, {10, 20, 400, 100}, 0, {165, 25, 90, 90}},
        {"exact fit", 1.0f, 30, 20, {-5, -6, 30, 20}, 2, {-5, -6, 30, 20}},
        {"empty box draws nothing", 1.0f, 30, 20, {3, 4, 0, 20}, 2, {3, 4, 0, 0}},
        // Left of and above the origin positions truncate toward zero: -6.5 is -6.
        {"widened by a pixel a side, left of the origin",
         1.0f,
         64,
         48,
         {-7, -9, 67, 50},
         2,
         {-6, -9, 66, 50}},
        {"wide box above and left", 1.0f, 100, 100, {-11, -20, 401, 100}, 2, {140, -20, 99, 100}},
        {"tall box above and left, center", 1.0f, 30, 20, {-40, -33, 32, 25}, 1, {-40, -31, 32, 21}},
        {"tall box above and left, 0.9", 0.9f, 30, 20, {-40, -33, 32, 25}, 2, {-38, -27, 28, 18}},
    };
    test::TestQueue q(10, 10);
    test::SdlCanvas canvas(10, 10);
    for (const auto& c : cases) {
        // A new renderer per case, since the icon scale is a constructor argument.
        DrawQueueRenderer r(canvas.context(), q.flat(), false, c.icon_scale);
        const SDL_Rect got = r.FitImage(c.tw, c.th, c.rect, c.y_align);
        EXPECT_TRUE(got == c.want) << c.what << ": " << Show(got) << " want " << Show(c.want);
    }
}

// FitImage keeps its work per size: a renderer that has fitted many boxes answers as a new one does, at
// any position (negative ones truncate toward zero), for every alignment and icon scale.
TEST(FitImage, AnswersAlikeWhateverItFittedBefore) {
    test::TestQueue q(10, 10);
    test::SdlCanvas canvas(10, 10);
    // A fixed seed, so a failing fit repeats on every run.
    std::mt19937 rng(11);
    // Picks from lo to hi with both ends included, hi - lo + 1 values.
    const auto pick = [&](int lo, int hi) {
        return lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1));
    };
    for (const float scale : {1.0f, 0.9f}) {
        DrawQueueRenderer seasoned(canvas.context(), q.flat(), false, scale);
        for (int i = 0; i < 4000; ++i) {
            // Few sizes, so that most fits find their size kept, each 64 apart from another (sizes a
            // table of 64 would hold in one place); positions anywhere.
            const int tw = 8 + 64 * pick(0, 1), th = 16 + 64 * pick(0, 1);
            const SDL_Rect box{pick(-5000, 5000), pick(-5000, 5000), 22 + 64 * pick(0, 1),
                               19 + 64 * pick(0, 1)};
            const int align = pick(0, 2);
            // The reference: a renderer that has fitted nothing before.
            DrawQueueRenderer fresh(canvas.context(), q.flat(), false, scale);
            const SDL_Rect want = fresh.FitImage(tw, th, box, align);
            const SDL_Rect got = seasoned.FitImage(tw, th, box, align);
            ASSERT_TRUE(got == want) << tw << "x" << th << " in " << Show(box) << " align " << align
                                     << " scale " << scale << ": " << Show(got) << " want " << Show(want);
        }
    }
}

// One FitText case: a 50 × 36 text fitted into rect, capped at 36 pixels per line times scale and
// times lines, then placed across by x_align 0 left, 1 centre, 2 right.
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
        // SetScale sets the per-line cap: at 0.5 the cap is 18, so 100 × 72 at y 184 shrinks to 25
        // × 18, centred down at 184 + 27 = 211.
        DrawQueueRenderer r(canvas.context(), q.flat(), false, 0.9f);
        r.SetScale(c.scale);
        const SDL_Rect got = r.FitText(50, 36, c.lines, c.rect, c.x_align);
        EXPECT_TRUE(got == c.want) << c.what << ": " << Show(got) << " want " << Show(c.want);
    }
}

// Corners near the int limit, where x + w lies past int's range; a text of zero width must still
// fit to width 0.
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
