/*
 * Tests how building sprite sets are loaded from PNG layer files on disk. It covers how a
 * prototype's base path becomes image paths, which files are queued for loading and in what order,
 * how the maximum above and under heights are gathered, and how broken or oversized images are
 * refused. Loading pushes LoadImage commands into a DrawQueue alongside an ImageRegistry, and
 * loaded_paths drains that queue to inspect them. The PNG size reader is also tested alone, as is
 * the table NetworkSprites uses to pick a piece and image from a tile's four connections.
 */
#include <algorithm>
#include <functional>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/world_view/draw_world.h"
#include "core/world_view/png_header.h"
#include "core/world_view/sprite_sets.h"
#include "world_view_test_util.h"

namespace quarvane::world_view {
namespace {

using testing::TempDir;
using testing::write_layer;
using testing::write_png;

// This drains the whole queue, so later calls see only commands pushed after it. Commands other
// than image loads are dropped.
std::vector<std::string> loaded_paths(draw::DrawQueue& queue) {
    std::vector<std::string> out;
    for (const auto& c : testing::drain(queue))
        if (const auto* l = std::get_if<draw::LoadImage>(&c)) out.push_back(l->path);
    return out;
}

TEST(SpriteSets, NetworkPiecesFollowTheDotXStem) {
    TempDir dir;
    // A base ending in .x.bldg makes the prototype a network. Its other pieces sit beside it under
    // the same stem, with x swapped for the piece name.
    const std::string roads = dir.base("roads/road");
    write_layer(roads + ".x.bldg", "above", 10, 20);
    write_layer(roads + ".end.bldg", "above", 10, 30);
    write_layer(roads + ".solo.bldg", "under", 10, 5);
    // The hard-elbow layer is 999 tall, far above the others, so the maximum of 30 below shows it
    // is left out.
    write_layer(roads + ".hard-elbow.bldg", "above", 10, 999);
    draw::DrawQueue queue;
    draw::ImageRegistry registry;
    // Only the x prototype is listed; the end, solo and hard-elbow layers are reached through its
    // stem.
    const auto protos = testing::make_protos(dir.path(), {{"roads/road.x.bldg.json"}});
    const EntireProtos sets = EntireProtos::create(protos, queue, registry);
    const auto* net = std::get_if<NetworkSprites>(&sets.at(0).sprites);
    ASSERT_NE(net, nullptr);
    EXPECT_EQ(sets.at(0).kind(), SpriteKind::network);
    ASSERT_TRUE(net->x.above);
    EXPECT_EQ(net->x.above->images[0].height, 20u);
    EXPECT_TRUE(net->end.above && net->solo.under && net->hard_elbow.above);
    // No files were written for these pieces and layers, so they stay empty.
    EXPECT_FALSE(net->t.above || net->straight.above || net->elbow.above || net->solo.above);
    // The hard elbow is drawn only in an elbow's place: it raises no maximum.
    EXPECT_EQ(sets.max_above_height(), 30u);
    EXPECT_EQ(sets.max_under_height(), 5u);
    const auto paths = loaded_paths(queue);
    ASSERT_FALSE(paths.empty());
    // Each image is queued twice: the plain file first, then the same path with a $gray suffix.
    EXPECT_EQ(paths[0], roads + ".x.bldg.0.above.png");
    EXPECT_EQ(paths[1], roads + ".x.bldg.0.above.png$gray");
    EXPECT_EQ(sets.get("roads/road.x.bldg.json"), sets.sets()[0]);
    // Lookup needs the exact prototype name; the stem without .x has no set.
    EXPECT_EQ(sets.get("roads/road.bldg.json"), nullptr);
}

TEST(SpriteSets, SuffixTestIsExactAndCaseSensitive) {
    TempDir dir;
    // Layer files are written only for the mis-cased base and the short-suffix base.
    for (const char* base : {"ROAD.X.BLDG", "x.bld"})
        write_layer(dir.base(base), "above", 4, 4);
    draw::DrawQueue queue;
    draw::ImageRegistry registry;
    for (const char* base : {"ROAD.X.BLDG", "x.bld", ".x.bld"}) {
        const SpriteSet set = load_sprite_set(dir.base(base), queue, registry, {});
        // All three bases, including the mis-cased one that has files, must get index 0 rather
        // than the network form.
        EXPECT_EQ(set.index(), 0u) << base;
    }
    // Only the exact lowercase .x.bldg ending gives index 1, even though no files exist for it.
    EXPECT_EQ(load_sprite_set(dir.base(".x.bldg"), queue, registry, {}).index(), 1u);
}

TEST(SpriteSets, RegistrationOrderAndSharedPaths) {
    TempDir dir;
    // The layers are written in an order different from the order they are expected to be queued
    // in.
    write_layer(dir.base("a.bldg"), "above", 8, 9);
    write_layer(dir.base("a.bldg"), "under", 8, 3);
    write_layer(dir.base("a.bldg"), "above.cars", 8, 12);
    draw::DrawQueue queue;
    draw::ImageRegistry registry;
    // Two prototypes whose definitions share a base name (one read through a link-like alias).
    auto protos = testing::make_protos(dir.path(), {{"a.bldg.json"}, {"b.bldg.json"}});
    // Pointing b at a's definition file makes both prototypes share one base. The expected list
    // below holds each file only once.
    const_cast<BldgProto&>(*protos->protos[1]).full_bldg_path = protos->protos[0]->full_bldg_path;
    const EntireProtos sets = EntireProtos::create(protos, queue, registry);
    const auto paths = loaded_paths(queue);
    std::vector<std::string> expected;
    // Queue order is layer by layer (above, above.cars, under), then image number 0 to 3 within a
    // layer, each path followed by its $gray twin.
    for (const char* layer : {"above", "above.cars", "under"}) {
        for (int n = 0; n < 4; ++n) {
            const std::string p = dir.base("a.bldg") + "." + std::to_string(n) + "." + layer + ".png";
            expected.push_back(p);
            expected.push_back(p + "$gray");
        }
    }
    EXPECT_EQ(paths, expected);
    const auto& a = std::get<BuildingSprites>(sets.at(0).sprites);
    const auto& b = std::get<BuildingSprites>(sets.at(1).sprites);
    // b holds the very same image records as a.
    EXPECT_EQ(a.above->images, b.above->images);
    // The last two fields repeat the 8 × 9 size passed to write_layer.
    EXPECT_EQ(a.above->images[1], (SpriteImage{2, 3, 8, 9}));
    // The cars layer never counts toward the maxima.
    EXPECT_EQ(sets.max_above_height(), 9u);
    EXPECT_EQ(sets.max_under_height(), 3u);
}

// Each row breaks one file of an otherwise whole "above" layer of a 1 × 1 building. The game goes on: one
// line names the file, the file is never handed to the renderer, the view that shows it draws nothing,
// and the other views draw as before.
TEST(SpriteSets, BrokenInstalledImagesCostOnePictureAndOneLine) {
    // Each row gives the image number to break, how its file is spoiled, and the single stderr
    // line expected.
    struct Case {
        const char* name;
        int broken;                                         // the image number broken
        std::function<void(const std::string& path)> spoil; // what the file at that path becomes
        std::string line;                                   // the line, '@' standing for the path
    };
    const auto remove = [](const std::string& p) { std::filesystem::remove(p); };
    const Case cases[] = {
        {"missing rotation", 2, remove, "Can't open '@'\n"},
        {"not a PNG", 3, [](const std::string& p) { std::ofstream(p, std::ios::binary) << "not a picture"; },
         "Can't get PNG info for '@'\n"},
        {"cut header", 1,
         [](const std::string& p) {
             // Writes a header cut short at 18 bytes.
             std::ofstream(p, std::ios::binary) << std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0", 18);
         },
         "Can't get PNG info for '@'\n"},
        {"oversized header", 1, [](const std::string& p) { write_png(p, 20000, 20000); },
         "Image '@' is 20000 x 20000 pixels, more than 16384 on a side\n"},
        {"one side over", 0, [](const std::string& p) { write_png(p, 64, 16385); },
         "Image '@' is 64 x 16385 pixels, more than 16384 on a side\n"},
        {"too many pixels", 2, [](const std::string& p) { write_png(p, 16384, 16384); },
         "Image '@' is 16384 x 16384 pixels, more than 8388608 pixels in all\n"},
        {"a directory", 1,
         [&](const std::string& p) {
             // The image path becomes a directory, which cannot be opened as a file.
             remove(p);
             std::filesystem::create_directory(p);
         },
         "Can't open '@'\n"},
        {"a named pipe", 2,
         [&](const std::string& p) {
             remove(p);
             // A named pipe takes the image's place. The expected line is the same open failure as
             // for a missing file.
             ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
         },
         "Can't open '@'\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string base = dir.base("house.bldg");
        // All four images of a 256 × 200 above layer are written whole first; then one of them is
        // spoiled.
        write_layer(base, "above", 256, 200);
        const std::string broken = base + "." + std::to_string(c.broken) + ".above.png";
        c.spoil(broken);
        const auto protos = testing::make_protos(dir.path(), {{"house.bldg.json"}});
        draw::DrawQueue queue;
        draw::ImageRegistry registry;
        ::testing::internal::CaptureStderr();
        const EntireProtos sets = EntireProtos::create(protos, queue, registry);
        std::string expected = c.line;
        // The '@' is replaced by the full path of the spoiled file.
        expected.replace(expected.find('@'), 1, broken);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), expected);

        const auto paths = loaded_paths(queue);
        // Four images, each with a $gray twin, would queue 8 paths. The broken image loses both of
        // its entries, which leaves 6.
        EXPECT_EQ(paths.size(), 6u);
        EXPECT_EQ(std::count(paths.begin(), paths.end(), broken), 0);
        const auto& layer = std::get<BuildingSprites>(sets.at(0).sprites).above;
        ASSERT_TRUE(layer);
        for (int n = 0; n < 4; ++n)
            EXPECT_EQ(layer->images[static_cast<std::size_t>(n)].drawable(), n != c.broken) << n;
        // The maximum still comes from the remaining 200-pixel images.
        EXPECT_EQ(sets.max_above_height(), 200u);

        // Drawn at each of the four turns: the broken view leaves only the closing clip in the queue.
        CameraView camera;
        camera.set_screen_size(1280, 720);
        queue.set_screen(draw::PixelRect{0, 1280, 0, 720});
        // Draining after setting the screen means only commands from each draw_world call are
        // counted below.
        testing::drain(queue);
        draw::TextStore texts;
        for (std::uint8_t rotation = 0; rotation < 4; ++rotation) {
            testing::TableSampler sampler;
            SpriteItem item = testing::sprite(protos->protos[0], 0, 0);
            item.rotation = rotation;
            // A single house sprite on tile (0, 0), turned by this rotation.
            sampler.tiles[{0, 0}] = {item};
            draw_world(PassInputs{camera, queue, texts, sets}, sampler, sets.max_above_height(),
                       sets.max_under_height(), true);
            // Rotation r shows image (-r) mod 4: rotation 1 shows image 3, rotation 3 shows image
            // 1, and rotations 0 and 2 show their own numbers.
            const bool shows_broken = ((0u - rotation) & 3u) == static_cast<unsigned>(c.broken);
            // A drawable view leaves three commands; the broken view leaves one.
            EXPECT_EQ(testing::drain(queue).size(), shows_broken ? 1u : 3u) << int{rotation};
        }
    }
}

TEST(SpriteSets, APrototypeWithoutImagesIsNeverDrawn) {
    TempDir dir;
    draw::DrawQueue queue;
    draw::ImageRegistry registry;
    // No layer files exist under this base, so all three layers are absent.
    const SpriteSet none = load_sprite_set(dir.base("nothing.bldg"), queue, registry, {});
    const auto& b = std::get<BuildingSprites>(none);
    EXPECT_FALSE(b.above || b.above_cars || b.under);
}

TEST(PngHeader, SizesAboveTheBoundsAreReportedButRefused) {
    struct Case {
        std::uint32_t width, height;
        bool usable;
    };
    // The last two: the pixel count alone is over, one pixel either side of the bound.
    const Case cases[] = {{16384, 512, true},     {1, 1, true},          {16385, 1, false},
                          {1, 0x7fffffff, false}, {16384, 16384, false}, {4096, 2048, true},
                          {4097, 2048, false}};
    for (const Case& c : cases) {
        TempDir dir;
        const std::string path = dir.base("image.png");
        write_png(path, c.width, c.height);
        // The size is still read for refused images; only usable() and error mark them as too
        // large.
        const auto r = read_png_size(path);
        ASSERT_TRUE(r.size) << c.width << " x " << c.height;
        EXPECT_EQ(r.size->width, c.width);
        EXPECT_EQ(r.size->height, c.height);
        EXPECT_EQ(r.usable(), c.usable);
        EXPECT_EQ(r.error, c.usable ? std::nullopt : std::optional(PngHeaderError::too_large));
    }
}

TEST(PngHeader, UnreadableHeaders) {
    TempDir dir;
    // A path with no file reports an open error.
    EXPECT_EQ(read_png_size(dir.base("absent.png")).error, PngHeaderError::open);
    // A truncated header and a zero width are not PNG information.
    const std::string cut = dir.base("cut.png");
    std::ofstream(cut, std::ios::binary) << std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0", 18);
    EXPECT_FALSE(read_png_size(cut).size);
    EXPECT_EQ(read_png_size(cut).error, PngHeaderError::info);
    const std::string zero = dir.base("zero.png");
    write_png(zero, 0, 5);
    // A zero width gives no size at all.
    EXPECT_FALSE(read_png_size(zero).size);
}

// Each row: connections (0,-1) (0,+1) (-1,0) (+1,0); the piece; the image number with biases
// t 1, elbow 2, hard_elbow 3, end 1, straight 3.
TEST(NetworkSprites, SelectImageTable) {
    NetworkSprites net;
    // Images are numbered piece * 10 + n, so the tens digit of a selected image names the piece
    // and the units digit its image number.
    const auto layer_of = [](std::uint64_t piece) {
        SpriteLayer l;
        for (std::uint64_t n = 0; n < 4; ++n)
            l.images[n] = SpriteImage{piece * 10 + n, 0, 1, 1};
        return l;
    };
    BuildingSprites* pieces[] = {&net.t,          &net.x,   &net.straight, &net.elbow,
                                 &net.hard_elbow, &net.end, &net.solo};
    for (std::uint64_t i = 0; i < 7; ++i)
        pieces[i]->above = layer_of(i);
    // Biases in the order t, elbow, hard_elbow, end, straight, matching the comment above the
    // test.
    net.biases = PuzzleBiases{1, 2, 3, 1, 3};
    enum { T = 0, X = 1, STRAIGHT = 2, ELBOW = 3, HARD = 4, END = 5, SOLO = 6 };
    struct Row {
        Connections c;
        int piece;
        int k; // turns before the bias-free table value is negated
    };
    const Row rows[] = {
        {{0, 0, 0, 0}, SOLO, 0},      {{0, 1, 0, 0}, END, 1 + 1},
        {{1, 0, 0, 0}, END, 1 + 3},   {{1, 1, 0, 0}, STRAIGHT, 3 + 1},
        {{0, 0, 0, 1}, END, 1},       {{0, 1, 0, 1}, ELBOW, 2},
        {{1, 0, 0, 1}, ELBOW, 2 + 3}, {{1, 1, 0, 1}, T, 1 + 1},
        {{0, 0, 1, 0}, END, 1 + 2},   {{0, 1, 1, 0}, ELBOW, 2 + 1},
        {{1, 0, 1, 0}, ELBOW, 2 + 2}, {{1, 1, 1, 0}, T, 1 + 3},
        {{0, 0, 1, 1}, STRAIGHT, 3},  {{0, 1, 1, 1}, T, 1 + 2},
        {{1, 0, 1, 1}, T, 1},         {{1, 1, 1, 1}, X, 0},
    };
    for (const Row& row : rows) {
        const auto got = net.select_image(row.c, true, false);
        ASSERT_TRUE(got);
        // The expected image number is (-k) mod 4. For example, row {0, 1, 0, 0} is END with k =
        // 2, giving image 2 and so 52.
        EXPECT_EQ(got->image, static_cast<std::uint64_t>(row.piece * 10 + ((4 - row.k % 4) % 4)))
            << row.c[0] << row.c[1] << row.c[2] << row.c[3];
        const auto hard = net.select_image(row.c, true, true);
        const int hard_piece = row.piece == ELBOW ? HARD : row.piece;
        // With the hard flag, an elbow becomes the hard piece, and elbow's bias 2 inside k is
        // swapped for hard_elbow's bias 3.
        const int hard_k = row.piece == ELBOW ? row.k - 2 + 3 : row.k;
        EXPECT_EQ(hard->image, static_cast<std::uint64_t>(hard_piece * 10 + ((4 - hard_k % 4) % 4)));
    }
    // Worked example: end bias 1 → image 3 toward (+1, 0), image 2 toward (0, +1).
    EXPECT_EQ(net.select_image({0, 0, 0, 1}, true, false)->image, 53u);
    EXPECT_EQ(net.select_image({0, 1, 0, 0}, true, false)->image, 52u);

    // Without a solo layer an unconnected tile shows the x piece; without a hard-elbow layer the
    // plain elbow and its bias stay; a piece lacking the layer gives nothing.
    net.solo.above.reset();
    // With no solo layer, the unconnected tile shows the x piece (piece 1), image 0.
    EXPECT_EQ(net.select_image({0, 0, 0, 0}, true, false)->image, 10u);
    net.hard_elbow.above.reset();
    // With no hard-elbow layer, the hard flag changes nothing: the elbow with k = 2 gives image 2,
    // so 32.
    EXPECT_EQ(net.select_image({0, 1, 0, 1}, true, true)->image, 32u);
    // Only above layers were filled, and with the second argument false even the fully connected x
    // gives no image.
    EXPECT_FALSE(net.select_image({1, 1, 1, 1}, false, false));
}

} // namespace
} // namespace quarvane::world_view
