/*
 * Tests DrawQueue, which passes commands out in push order through pop or through front with
 * drop_front. It drops drawing commands that miss the current clip intersected with the screen,
 * and keeps drawing only once a screen is set. TextStore and ImageRegistry are tested through the
 * commands they push into such a queue. From the intersect cases, a PixelRect is x, width, y,
 * height.
 */
#include "core/base/draw/draw_queue.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/draw/image_registry.h"
#include "core/base/draw/text_store.h"

namespace quarvane::draw {
namespace {

constexpr Color kRed{255, 0, 0, 255};

// Pops until the queue reports nothing left.
std::vector<Command> drain(DrawQueue& q) {
    std::vector<Command> out;
    while (auto c = q.pop())
        out.push_back(std::move(*c));
    return out;
}

DrawQueue screen_queue(PixelRect screen = {0, 100, 0, 100}) {
    DrawQueue q;
    q.set_screen(screen);
    // Discards whatever set_screen queued itself, so each test sees only the commands it pushes.
    drain(q);
    return q;
}

// Copies out the commands of one variant alternative, keeping their order.
template <class T>
std::vector<T> only(const std::vector<Command>& cmds) {
    std::vector<T> out;
    for (const auto& c : cmds)
        if (const auto* t = std::get_if<T>(&c)) out.push_back(*t);
    return out;
}

TEST(DrawQueue, CullsDrawingAgainstTheCurrentClip) {
    const struct {
        const char* what;
        std::optional<PixelRect> clip;
        PixelRect rect;
        bool kept;
    } cases[] = {
        {"inside", PixelRect{10, 20, 10, 20}, {15, 5, 15, 5}, true},
        {"outside the clip", PixelRect{10, 20, 10, 20}, {40, 5, 40, 5}, false},
        {"touching the clip's edge", PixelRect{10, 20, 10, 20}, {30, 5, 10, 5}, true},
        {"clip outside the screen", PixelRect{200, 20, 200, 20}, {0, 100, 0, 100}, false},
        {"clip cleared", std::nullopt, {90, 5, 90, 5}, true},
    };
    // A fresh queue per case, so no clip carries over from a previous case.
    for (const auto& c : cases) {
        DrawQueue q = screen_queue();
        q.push(SetClip{c.clip});
        q.push(FillRect{c.rect, kRed});
        q.push(DrawRectOutline{c.rect, kRed});
        q.push(DrawImage{c.rect, 0, kWhite, YFrom::bottom});
        q.push(DrawText{c.rect, 0, kWhite, XFrom::center});
        q.push(FreeText{7}); // never culled
        const auto cmds = drain(q);
        const std::size_t drawn = c.kept ? 4 : 0;
        // A clip outside the screen queues no SetClip, so the number of clips is counted rather
        // than fixed.
        const std::size_t clips = only<SetClip>(cmds).size();
        EXPECT_EQ(cmds.size(), clips + drawn + 1) << c.what;
    }
}

TEST(DrawQueue, ClipIsQueuedAsItsOverlapWithTheScreen) {
    DrawQueue q = screen_queue();
    // x -10..40 meets the screen at 0..40 (width 40), and y 90..140 meets it at 90..100 (height
    // 10): {0, 40, 90, 10}.
    q.push(SetClip{PixelRect{-10, 50, 90, 50}});
    q.push(SetClip{PixelRect{500, 1, 500, 1}});
    q.push(SetClip{std::nullopt});
    const auto clips = only<SetClip>(drain(q));
    ASSERT_EQ(clips.size(), 2u); // the clip outside the screen queues nothing
    EXPECT_EQ(clips[0].rect, (PixelRect{0, 40, 90, 10}));
    EXPECT_EQ(clips[1].rect, (PixelRect{0, 100, 0, 100})); // a cleared clip is the screen, never absent
}

TEST(DrawQueue, NewScreenReappliesTheLastClipRequest) {
    DrawQueue q = screen_queue();
    // This clip, at x 150..160, lies outside the 100-wide screen, so it and the fill are dropped.
    q.push(SetClip{PixelRect{150, 10, 0, 10}});
    q.push(FillRect{{150, 5, 0, 5}, kRed});
    // The 200-wide screen now contains the remembered clip, so set_screen queues it, and the
    // second fill is kept.
    q.set_screen({0, 200, 0, 200});
    q.push(FillRect{{150, 5, 0, 5}, kRed});
    const auto cmds = drain(q);
    ASSERT_EQ(cmds.size(), 2u);
    EXPECT_EQ(std::get<SetClip>(cmds[0]).rect, (PixelRect{150, 10, 0, 10}));
    EXPECT_TRUE(std::holds_alternative<FillRect>(cmds[1]));
}

TEST(DrawQueue, NewQueueDropsDrawingUntilItHasAScreen) {
    DrawQueue q;
    // Without a screen, drawing is dropped but non-drawing commands such as CreateTarget still
    // pass.
    q.push(FillRect{{0, 5, 0, 5}, kRed});
    q.push(CreateTarget{0});
    const auto cmds = drain(q);
    ASSERT_EQ(cmds.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<CreateTarget>(cmds[0]));
}

TEST(DrawQueue, FrontAndDropFrontDrainAsPopDoes) {
    DrawQueue a = screen_queue();
    DrawQueue b = screen_queue();
    // Both queues get identical pushes, including one culled image, so the two ways of draining
    // can be compared.
    for (DrawQueue* q : {&a, &b}) {
        q->push(SetClip{PixelRect{10, 20, 10, 20}});
        q->push(DrawImage{{15, 5, 15, 5}, 3, kRed, YFrom::top});
        q->push(LoadImage{"a.png", 4});
        q->push(DrawImage{{90, 5, 90, 5}, 5, kRed, YFrom::top}); // culled
        q->push(SetClip{std::nullopt});
    }
    std::vector<Command> taken;
    while (const Command* c = b.front()) {
        taken.push_back(*c);
        b.drop_front();
    }
    EXPECT_EQ(taken, drain(a));
    EXPECT_TRUE(b.empty());
    b.drop_front(); // nothing to drop: no effect
    b.push(FreeText{1});
    ASSERT_NE(b.front(), nullptr);
    EXPECT_EQ(*b.front(), Command{FreeText{1}});
}

TEST(TextStore, SharedTextsAndSlotReuse) {
    DrawQueue q = screen_queue();
    TextStore store;
    const auto a = store.intern(q, "Play");
    // Interning the same text again returns the same slot, and only one RenderText is queued.
    const auto b = store.intern(q, "Play");
    EXPECT_EQ(a, b);
    EXPECT_EQ(only<RenderText>(drain(q)).size(), 1u);

    // One holder lets go: the other still shows it, nothing is freed.
    store.release(q, a);
    EXPECT_TRUE(drain(q).empty());
    EXPECT_EQ(store.text(a), "Play");

    // "Play" holds slot 0, so these five texts take slots 1 to 5.
    for (int i = 1; i < 6; ++i)
        store.intern(q, "text " + std::to_string(i)); // slots 1..5
    drain(q);
    store.release(q, 3);
    store.release(q, 5);
    const auto freed = only<FreeText>(drain(q));
    ASSERT_EQ(freed.size(), 2u);
    EXPECT_EQ(freed[0].slot, 3u);
    EXPECT_EQ(freed[1].slot, 5u);
    // Freed slots are reused most recent first (5, then 3); only then does a new slot 6 open.
    EXPECT_EQ(store.intern(q, "new one"), 5u);
    EXPECT_EQ(store.intern(q, "new two"), 3u);
    EXPECT_EQ(store.intern(q, "new three"), 6u);
    const auto rendered = only<RenderText>(drain(q));
    ASSERT_EQ(rendered.size(), 3u);
    EXPECT_EQ(rendered[0].text, "new one");
    EXPECT_EQ(rendered[0].slot, 5u);
    EXPECT_EQ(rendered[1].slot, 3u);

    // A freed text interned again renders again.
    store.release(q, a);
    EXPECT_EQ(only<FreeText>(drain(q)).size(), 1u);
    store.intern(q, "Play");
    EXPECT_EQ(only<RenderText>(drain(q)).size(), 1u);
}

TEST(ImageRegistry, OneLoadPerReferenceModifiersIncluded) {
    DrawQueue q = screen_queue();
    ImageRegistry images;
    // Each distinct reference gets the next index and one LoadImage. The "$gray" form is its own
    // reference, and repeating a path returns the index it already has.
    EXPECT_EQ(images.get_or_load(q, "ui/icon.png"), 0u);
    EXPECT_EQ(images.get_or_load(q, "ui/icon.png$gray"), 1u);
    EXPECT_EQ(images.get_or_load(q, "ui/icon.png"), 0u);
    const auto loads = only<LoadImage>(drain(q));
    ASSERT_EQ(loads.size(), 2u);
    EXPECT_EQ(loads[0].path, "ui/icon.png");
    EXPECT_EQ(loads[1].path, "ui/icon.png$gray");
    EXPECT_EQ(loads[1].image, 1u);
}

} // namespace
} // namespace quarvane::draw
