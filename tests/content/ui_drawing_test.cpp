// The shipped UI drawn: a resting HUD uploads nothing, reopening a screen loads no image again, and
// the main screens are drawn through the front end's renderer into pictures left for review in
// <build>/artifacts/ui/.
#include "tests/content/ui_shipped.h"
#include "tests/content/ui_uploads.h"

#include "core/menus/time_scale_ui.h"
#include "core/menus/tutorial_texts.h"
#include "core/ui/flat_handles.h"
#include "render/draw_queue_renderer.h"
#include "render/image_texture.h"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>

namespace quarvane::content {
namespace {

// Both helpers look nodes up by their full name in the tree and pass the index to the UI state.
void show(UiState& ui, std::string_view name, bool on = true) {
    ui.set_shown(ui.index_of(name), on);
}
void text(UiState& ui, std::string_view name, std::string_view t) {
    ui.set_text(ui.index_of(name), t);
}

// The playing HUD with the query tool's panel filled the way the tool fills it every frame.
void fill_hud(UiState& ui, TimeScaleUi& time_scale) {
    show(ui, "main - back", false);
    show(ui, "query - panel");
    show(ui, "query - stem");
    text(ui, "treasury - balance - value", "100,000");
    text(ui, "treasury - revenues - value", "1,250");
    text(ui, "treasury - expenses - value", "980");
    // The time scale's own UI code marks its button, just as the game does.
    time_scale.set_active(ui, 1);
    text(ui, "query - coords", "(-3, 12)");
    text(ui, "query - name", "Coal Power Plant");
    text(ui, "query - power provide - value", "30 / 120");
    // Values get the colours the query tool uses for them; this one is green, the water value
    // below red.
    ui.set_text_color(ui.index_of("query - power provide - value"), {128, 255, 0, 255});
    text(ui, "query - water consume - value", "7 / 10");
    ui.set_text_color(ui.index_of("query - water consume - value"), {255, 0, 0, 255});
    text(ui, "query - traffic - road aggregate - value", "42%");
    text(ui, "query - traffic - car - value", "12 / 40");
    text(ui, "query - traffic - foot traffic - value", "3");
    text(ui, "query - tax - value", "35");
    // Rows this building gets no value for have their labels hidden, as the tool hides them.
    for (auto name : {"query - water provide - label", "query - sewer provide - label",
                      "query - sewer consume - label", "query - power consume - label",
                      "query - traffic - bus - label", "query - traffic - truck - label"})
        show(ui, name, false);
}

// Proves that setting unchanged texts and shows every frame costs nothing to draw: only the first
// frame may upload.
TEST(ShippedUiDrawing, AHudAtRestQueuesNoTextAndNoImageOverAHundredFrames) {
    auto ui = shipped_ui();
    TimeScaleUi time_scale(*ui);
    fill_hud(*ui, time_scale);
    ui->resize_and_draw(1920, 1080);
    // The first frame must render some text, otherwise the zero counts that follow would prove
    // nothing.
    const Uploads first = drain(*ui);
    EXPECT_GT(first.texts, 0);
    Uploads rest;
    for (int frame = 0; frame < 100; ++frame) {
        fill_hud(*ui, time_scale); // the game sets its texts every frame
        ui->resize_and_draw(1920, 1080);
        const Uploads n = drain(*ui);
        rest += n;
    }
    // Across the 100 identical frames not a single image or text may be uploaded.
    EXPECT_EQ(rest.images, 0);
    EXPECT_EQ(rest.texts, 0);
}

// Each case opens its screen, closes it, then opens it once more; the last opening must load
// neither images nor texts.
TEST(ShippedUiDrawing, OpeningAScreenASecondTimeLoadsNoImage) {
    struct Case {
        std::vector<std::string_view> nodes;
    };
    const Case cases[] = {
        {{"settings - panel"}},
        {{"pause menu - backdrop", "pause menu - player list - panel"}},
        {{"confirm exit - back"}},
        {{"save picker - back"}},
        {{"host a game - back"}},
        {{"server browser - panel", "game server token - back"}},
        {{"tools - utils - back", "tools - utils - power - back", "tools - utils - water - back"}},
        {{"tools - transit - back", "tools - transit - roads - back"}},
    };
    for (const Case& c : cases) {
        // A fresh tree per case, so one screen's cached uploads do not hide another's.
        auto ui = shipped_ui();
        ui->resize_and_draw(1920, 1080);
        // The uploads of the tree's first frame are drained and not counted.
        drain(*ui);
        // Opens the nodes with one frame, then closes them with another, draining both.
        for (bool on : {true, false}) {
            for (auto n : c.nodes)
                show(*ui, n, on);
            ui->resize_and_draw(1920, 1080);
            drain(*ui);
        }
        for (auto n : c.nodes)
            show(*ui, n);
        ui->resize_and_draw(1920, 1080);
        const Uploads again = drain(*ui);
        // The failure message names the case by its first node.
        EXPECT_EQ(again.images, 0) << c.nodes.front();
        EXPECT_EQ(again.texts, 0) << c.nodes.front();
    }
}

// ---------------------------------------------------------------- pictures for review

class Canvas {
public:
    Canvas(int w, int h) {
        // The static lambda runs once per process; the dummy video driver lets SDL start without a
        // display, and every later Canvas checks the same result.
        static const bool up = [] {
            setenv("SDL_VIDEODRIVER", "dummy", 1);
            return SDL_Init(SDL_INIT_VIDEO) == 0 && TTF_Init() == 0 && IMG_Init(IMG_INIT_PNG) != 0;
        }();
        EXPECT_TRUE(up) << SDL_GetError();
        // The software renderer draws into this RGBA32 surface, so Save writes exactly the pixels
        // that were drawn.
        surface_ = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
        context_.renderer = SDL_CreateSoftwareRenderer(surface_);
        context_.surface = surface_;
        context_.font = TTF_OpenFont(font_path().string().c_str(), kFontSize);
        EXPECT_NE(context_.renderer, nullptr) << SDL_GetError();
        EXPECT_NE(context_.font, nullptr) << TTF_GetError();
    }
    // renderer_ was given a pointer to context_, so it is destroyed before the SDL renderer and
    // font that context_ holds.
    ~Canvas() {
        renderer_.reset();
        SDL_DestroyRenderer(context_.renderer);
        TTF_CloseFont(context_.font);
        SDL_FreeSurface(surface_);
    }
    // Copies would free the same surface, renderer and font twice in their destructors.
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    // Draws the UI the way the game does: the world's ground colour, then the UI's queue.
    void Draw(UiState& ui) {
        // Clears the whole surface to the ground colour before the UI is drawn over it.
        SDL_SetRenderDrawBlendMode(context_.renderer, SDL_BLENDMODE_NONE);
        SDL_SetRenderDrawColor(context_.renderer, 95, 79, 63, 255);
        SDL_RenderClear(context_.renderer);
        // One renderer for the canvas's one UI: it keeps the images and texts earlier frames loaded.
        if (!renderer_) renderer_.emplace(&context_, to_flat(&ui.draw_queue()), false, 0.9f);
        // Laying out at the surface size fills the draw queue and sets the scale, which is read
        // only afterwards so it matches this size.
        ui.resize_and_draw(surface_->w, surface_->h);
        renderer_->SetScale(ui.scale());
        // Run carries out the queued commands through the SDL renderer.
        renderer_->Run();
        // The flush pushes any batched drawing into the surface before it is read or saved.
        SDL_RenderFlush(context_.renderer);
    }
    // The canvas's renderer, for where it fits images and texts; made by the first Draw.
    const DrawQueueRenderer& Renderer() const { return *renderer_; }
    TTF_Font* Font() const { return context_.font; }

    // Parent directories are created first, since IMG_SavePNG cannot write into a missing one.
    void Save(const std::filesystem::path& path) {
        std::filesystem::create_directories(path.parent_path());
        EXPECT_EQ(IMG_SavePNG(surface_, path.string().c_str()), 0) << IMG_GetError();
    }

private:
    SDL_Surface* surface_ = nullptr;
    FontAndRenderer context_;
    std::optional<DrawQueueRenderer> renderer_;
};

// A screen to lay out and picture: set_up runs on a fresh tree before its first frame.
struct Scene {
    std::string_view name;
    std::function<void(UiState&)> set_up;
    // Runs after a first frame has laid the screen out (pointing at something), before the picture.
    std::function<void(UiState&)> then = {};
};

// Hides the HUD's four palettes and their stubs, leaving the main-menu screen.
void main_menu_mode(UiState& ui) {
    for (auto n : {"tools - back", "tools - back stub", "views - back", "views - back stub",
                   "treasury - back", "treasury - back stub", "miscs - back", "miscs - back stub"})
        show(ui, n, false);
}

// The way the game opens a palette group: active, with its stem and its column shown.
void open_group(UiState& ui, std::string_view group) {
    // The group node is marked active, then its stem and column are shown; both are found by
    // suffixing the group's name.
    ui.set_active(ui.index_of(group), true);
    show(ui, std::string(group) + " - stem");
    show(ui, std::string(group) + " - back");
}

// Each scene is set up on a fresh shipped tree by the tests that walk this table.
const Scene kScenes[] = {
    {"main-menu", main_menu_mode},
    {"main-menu-solo",
     [](UiState& ui) {
         main_menu_mode(ui);
         show(ui, "main - back", false);
         // The solo menu replaces the main one.
         show(ui, "main solo - back");
     }},
    {"hud-with-query-panel",
     [](UiState& ui) {
         // A local TimeScaleUi is enough here, because fill_hud only needs it while the scene is
         // set up.
         TimeScaleUi time_scale(ui);
         fill_hud(ui, time_scale);
         open_group(ui, "tools - utils");
         open_group(ui, "tools - utils - power");
         // Two buildings in the power column, as the build menu adds them.
         const std::size_t proto = ui.index_of("tools - utils - power - item - back");
         for (auto building : {"utility/coal-power-plant", "utility/solar-farm"}) {
             const std::string suffix = std::string(" #") + building + ".bldg.json";
             ui.set_shown(ui.instantiate(proto, suffix), true);
             // The part after '$' asks for the outlined variant; placed_in_frame strips it to find
             // the file.
             ui.set_image(ui.index_of("tools - utils - power - item" + suffix),
                          std::string("buildings/") + building + ".bldg.0.above.png$white_outline");
         }
         // Two market rows, as the query tool adds them.
         const std::size_t econ = ui.index_of("query - any econ - label");
         show(ui, "query - econ - title");
         // Rows are suffixed " #0" and " #1"; the first gets a green value, the second red.
         for (int i = 0; i < 2; ++i) {
             const std::string suffix = " #" + std::to_string(i);
             ui.set_shown(ui.instantiate(econ, suffix), true);
             text(ui, "query - any econ - label" + suffix,
                  i == 0 ? "(Supplying) Workforce" : "(Demanding) Shopping");
             text(ui, "query - any econ - value" + suffix, i == 0 ? "12 / 40" : "3 / 5");
             ui.set_text_color(ui.index_of("query - any econ - value" + suffix),
                               i == 0 ? draw::Color{0, 255, 0, 255} : draw::Color{255, 0, 0, 255});
         }
         open_group(ui, "views - aoe");
         show(ui, "views - aoe - fire safety - category back");
         // Opens the area-of-effect views with the fire safety category and the pollution view
         // active.
         ui.set_active(ui.index_of("views - aoe - pollution"), true);
         show(ui, "tutorial - text");
         show(ui, "tutorial - quit");
         std::string step;
         // Joins the first tutorial step's lines with newlines, putting none before the first:
         // lines "a" and "b" give "a\nb".
         for (auto line : tutorial_lines(0))
             (step += step.empty() ? "" : "\n") += line;
         // The step's first "{}" placeholder is filled with a progress count.
         text(ui, "tutorial - text", step.replace(step.find("{}"), 2, "[0/1]"));
         // The tooltip is named by its prototype's name plus the coal plant's instance suffix.
         text(ui, "tools - utils - power - item - tooltip #utility/coal-power-plant.bldg.json",
              "Coal Power Plant\nCost: 12,000  Upkeep: 150\nPower: 400\nPollution: high");
     },
     [](UiState& ui) {
         // The pointer on the coal plant's button, which shows its tooltip.
         const auto r =
             ui.node_rect(ui.index_of("tools - utils - power - item #utility/coal-power-plant.bldg.json"));
         // The hover needs the button's laid-out rectangle, which only exists after the first
         // frame; that is why this runs in then.
         ui.hover(r.x + r.width / 2, r.y + r.height / 2);
     }},
    {"settings",
     [](UiState& ui) {
         main_menu_mode(ui);
         show(ui, "main - back", false);
         show(ui, "settings - panel");
     }},
    {"settings-controls-dropdown",
     [](UiState& ui) {
         main_menu_mode(ui);
         show(ui, "main - back", false);
         show(ui, "settings - panel");
         // Switches the settings panel from the video tab to the controls tab.
         ui.set_active(ui.index_of("video - tab"), false);
         show(ui, "video - panel", false);
         ui.set_active(ui.index_of("controls - tab"), true);
         show(ui, "controls - panel");
         show(ui, "controls - mouse move mode - dropdown");
     }},
    {"pause-menu",
     [](UiState& ui) {
         show(ui, "main - back", false);
         show(ui, "pause menu - backdrop");
         show(ui, "pause menu - player list - panel");
         const std::size_t proto = ui.index_of("pause menu - player list - entry proto");
         for (int i = 0; i < 2; ++i) {
             // These entry suffixes have no separator, so the copies are named "... profile
             // nameindex 0" and so on.
             const std::string suffix = "index " + std::to_string(i);
             ui.set_shown(ui.instantiate(proto, suffix), true);
             text(ui, "pause menu - player list - entry proto - profile name" + suffix,
                  i == 0 ? "river_mayor (itch.io)" : "Ada (unauthenticated)");
         }
     }},
    {"save-picker",
     [](UiState& ui) {
         show(ui, "main - back", false);
         show(ui, "save picker - back");
         const std::size_t proto = ui.index_of("save picker - entry proto");
         for (int i = 0; i < 3; ++i) {
             const std::size_t e = ui.instantiate(proto, "index " + std::to_string(i));
             ui.set_shown(e, true);
             ui.set_text(e, std::array{"autosave 1", "harbour town", "river valley"}[i]);
             // Only the second save is active, matching the name typed below.
             ui.set_active(e, i == 1);
         }
         text(ui, "save picker - typing", "harbour town");
         text(ui, "save picker - save button", "Overwrite");
         // The save button reads "Overwrite" and is active because the typed name matches an
         // existing save.
         ui.set_active(ui.index_of("save picker - save button"), true);
     }},
    {"confirm-exit",
     [](UiState& ui) {
         show(ui, "main - back", false);
         show(ui, "confirm exit - back");
     }},
    {"login-chooser",
     [](UiState& ui) {
         main_menu_mode(ui);
         show(ui, "login chooser - back");
     }},
    {"skip-login-wizard",
     [](UiState& ui) {
         main_menu_mode(ui);
         show(ui, "skip login wizard - back");
         text(ui, "skip login wizard - username typing", "river_mayor");
     }},
    {"itch-token-wizard",
     [](UiState& ui) {
         main_menu_mode(ui);
         show(ui, "itch token wizard - back");
         text(ui, "itch token wizard - status", "Local HTTP server listening on port 65535.");
     }},
    {"steam-token-wizard",
     [](UiState& ui) {
         main_menu_mode(ui);
         show(ui, "steam token wizard - back");
         text(ui, "steam token wizard - status",
              "Failed to gather credentials:\nGetSteamTicket(ClientInitError(NoSteamClient: Steam is not "
              "running))");
     }},
    {"multiplayer-main-menu",
     [](UiState& ui) {
         main_menu_mode(ui);
         show(ui, "multiplayer main menu - back");
         text(ui, "multiplayer main menu - profile name", "a_long_player_nm (unauthenticated)");
         for (auto i : {"1", "2"}) {
             show(ui, std::string("multiplayer main menu - unauth describe ") + i);
             const auto& from = ui.text(ui.index_of(std::string("skip login wizard - describe ") + i));
             // The unauthenticated descriptions are copied from the skip-login wizard's nodes; an
             // unset text becomes empty.
             text(ui, std::string("multiplayer main menu - unauth describe ") + i, from.value_or(""));
         }
     }},
    {"direct-connect",
     [](UiState& ui) {
         main_menu_mode(ui);
         show(ui, "multiplayer main menu - back");
         text(ui, "multiplayer main menu - profile name", "river_mayor (itch.io)");
         show(ui, "multiplayer direct connect - back");
         text(ui, "multiplayer direct connect - address typing", "https://203.0.113.7:8431");
         text(ui, "multiplayer direct connect - password real typing", "hunter2");
         text(ui, "multiplayer direct connect - password fake", "*******");
     }},
    {"server-browser",
     [](UiState& ui) {
         main_menu_mode(ui);
         show(ui, "main - back", false);
         show(ui, "multiplayer main menu - back");
         text(ui, "multiplayer main menu - profile name", "river_mayor (itch.io)");
         show(ui, "server browser - panel");
         const std::size_t proto = ui.index_of("server browser - entry proto");
         const std::array<std::string_view, 3> names = {
             "Harbour town co-op", "Blocked user. Server ID: 123e4567-e89b-42d3-a456-426614174000",
             "River valley"};
         for (std::size_t i = 0; i < names.size(); ++i) {
             const std::string suffix = "index " + std::to_string(i);
             ui.set_shown(ui.instantiate(proto, suffix), true);
             text(ui, "server browser - entry proto - name" + suffix, names[i]);
             // Only the third entry shows the password notice.
             if (i == 2) text(ui, "server browser - entry proto - password" + suffix, "Password Required");
         }
         show(ui, "server browser - error message");
         text(ui, "server browser - error message", "Connecting to infrastructure...");
     }},
    {"server-token",
     [](UiState& ui) {
         main_menu_mode(ui);
         show(ui, "main - back", false);
         show(ui, "multiplayer main menu - back");
         text(ui, "multiplayer main menu - profile name", "river_mayor (itch.io)");
         show(ui, "server browser - panel");
         show(ui, "game server token - back");
         text(ui, "game server token - loading",
              "Failed to request game server token: no answer within 30000 ms");
         show(ui, "game server token - units choice - dropdown");
     }},
    {"server-token-ready",
     [](UiState& ui) {
         main_menu_mode(ui);
         show(ui, "main - back", false);
         show(ui, "game server token - back");
         // The ready state hides the loading text and shows the copy button instead.
         show(ui, "game server token - loading", false);
         show(ui, "game server token - copy");
         text(ui, "game server token - copy", "Copied!");
     }},
    {"join-password",
     [](UiState& ui) {
         main_menu_mode(ui);
         show(ui, "main - back", false);
         show(ui, "multiplayer main menu - back");
         text(ui, "multiplayer main menu - profile name", "river_mayor (itch.io)");
         show(ui, "server browser - panel");
         show(ui, "game server password - back");
         text(ui, "game server password - password typing", "hunter2");
         text(ui, "game server password - password fake", "*******");
     }},
    {"report-abuse",
     [](UiState& ui) {
         main_menu_mode(ui);
         show(ui, "main - back", false);
         show(ui, "report abuse - back");
         text(ui, "report abuse - extra context typing", "Offensive server name");
     }},
    {"host-a-game",
     [](UiState& ui) {
         main_menu_mode(ui);
         show(ui, "main - back", false);
         show(ui, "host a game - back");
         text(ui, "host a game - server name typing", "Ann's Server");
         // The selector is hidden so the typed server name shows as entered.
         show(ui, "host a game - server name typing selector", false);
         text(ui, "host a game - password enable checkbox", "\u2713");
         show(ui, "host a game - password title");
         show(ui, "host a game - password real typing");
         text(ui, "host a game - password real typing", "s3cret");
         text(ui, "host a game - password fake", "******");
         text(ui, "host a game - load name", "harbour town");
         text(ui, "host a game - autosave count typing", "-1");
         // The invalid autosave count is highlighted and the invalid-config notice shown, as a
         // rejected setting would be.
         ui.set_tutorial_highlight(ui.index_of("host a game - autosave count typing"), true);
         show(ui, "host a game - invalid config");
     }},
    {"host-a-game-units",
     [](UiState& ui) {
         main_menu_mode(ui);
         show(ui, "main - back", false);
         show(ui, "host a game - back");
         show(ui, "host a game - autosave interval - units choice - dropdown");
     }},
    {"tilt-and-update",
     [](UiState& ui) {
         main_menu_mode(ui);
         show(ui, "tilt - panel");
         text(ui, "tilt - message", "Cannot connect to this server.");
         show(ui, "update - back");
         text(ui, "update - label",
              "A newer game version is available on itch.io (0.2.0), you have version 0.1.0.");
     }},
};

// Whether a node lies within one that clips what it holds: its own rectangle may reach past the window,
// what shows of it does not.
bool clipped_by_an_ancestor(const UiState& ui, std::size_t index) {
    // Walks up the parent chain to the root; the node's own clipping does not count, only that of
    // its ancestors.
    for (auto parent = ui.tree(index).parent; parent; parent = ui.tree(*parent).parent)
        if (ui.node(*parent).clips_contents()) return true;
    return false;
}

// The window opens at 640 × 480 (a desktop without a window manager keeps that size): at the default
// scale every screen fits it, no shown node reaching past an edge of the window.
TEST(ShippedUiDrawing, EveryScreenFitsTheSmallestWindow) {
    constexpr std::int32_t kWidth = 640, kHeight = 480;
    for (const Scene& scene : kScenes) {
        SCOPED_TRACE(scene.name);
        auto ui = shipped_ui();
        scene.set_up(*ui);
        ui->resize_and_draw(kWidth, kHeight);
        // A scene with a then step needs a second frame, so its pointer state is laid out too.
        if (scene.then) {
            scene.then(*ui);
            ui->resize_and_draw(kWidth, kHeight);
        }
        while (ui->draw_queue().pop()) {
        }
        for (std::size_t i = 0; i < ui->node_count(); ++i) {
            // Hidden nodes and those inside a clipping ancestor are skipped, since nothing of them
            // shows past the window.
            if (!ui->is_shown(i) || clipped_by_an_ancestor(*ui, i)) continue;
            const draw::PixelRect r = ui->node_rect(i);
            if (r.width <= 0 || r.height <= 0) continue; // a holder of other nodes, drawing nothing
            // A node fits when all four edges lie within the window; touching an edge is allowed.
            EXPECT_TRUE(r.x >= 0 && r.y >= 0 && r.x + r.width <= kWidth && r.y + r.height <= kHeight)
                << ui->name(i) << " lies at " << r.x << ", " << r.y << ", " << r.width << " x " << r.height;
        }
    }
}

// Where a frame's images and texts land, fitted into their rectangles as the renderer fits them.
struct Placed {
    // Each rectangle is paired with the image reference or the text it shows, for failure
    // messages.
    std::vector<std::pair<SDL_Rect, std::string>> images; // with the image's reference
    std::vector<std::pair<SDL_Rect, std::string>> texts;  // with the text
};

// The tree must be fresh: its first frame issues every LoadImage and RenderText before the draw
// commands that use them.
Placed placed_in_frame(UiState& ui, const Canvas& canvas, std::int32_t width, std::int32_t height) {
    // A frame from scratch names every image and text before drawing it.
    ui.resize_and_draw(width, height);
    std::map<std::uint64_t, std::string> image_paths, texts;
    Placed out;
    const auto sdl = [](const draw::PixelRect& r) { return SDL_Rect{r.x, r.y, r.width, r.height}; };
    // Commands are read in queue order, so image paths and texts are recorded before any draw that
    // uses their ids.
    while (auto cmd = ui.draw_queue().pop()) {
        if (const auto* load = std::get_if<draw::LoadImage>(&*cmd)) {
            image_paths[load->image] = load->path;
        } else if (const auto* render = std::get_if<draw::RenderText>(&*cmd)) {
            texts[render->slot] = render->text;
        } else if (const auto* image = std::get_if<draw::DrawImage>(&*cmd)) {
            // An image drawn without a load in this frame maps to an empty reference, whose header
            // read then fails the expectation.
            const std::string& ref = image_paths[image->image];
            // Drops the "$..." options, e.g. "...under.png$white_outline" becomes "...under.png",
            // the file to read.
            const std::string file = ref.substr(0, ref.find('$'));
            const auto header = read_png_header(game_dir() / file);
            EXPECT_TRUE(header) << ref;
            if (!header) continue;
            int w = static_cast<int>(header->width), h = static_cast<int>(header->height);
            if (ref.find("white_outline") != std::string::npos) {
                // The outline adds its width on each side, so a w × h image fits as (w + 2e) × (h
                // + 2e).
                const int e = WhiteOutlineWidth(w, h);
                w += 2 * e;
                h += 2 * e;
            }
            out.images.emplace_back(
                canvas.Renderer().FitImage(w, h, sdl(image->rect), static_cast<int>(image->y_align)), ref);
        } else if (const auto* text = std::get_if<draw::DrawText>(&*cmd)) {
            const std::string& t = texts[text->slot];
            int w = 0, lines = 0;
            // Measures each line between newlines; the loop also runs once at the end of the
            // string, so "a\nbc" counts 2 lines, an empty text 1, and a trailing newline adds an
            // empty line.
            for (std::size_t at = 0; at <= t.size(); ++lines) {
                const std::size_t end = std::min(t.find('\n', at), t.size());
                int lw = 0, lh = 0;
                TTF_SizeUTF8(canvas.Font(), t.substr(at, end - at).c_str(), &lw, &lh);
                w = std::max(w, lw);
                at = end + 1;
            }
            // Height is the font's line skip times the number of lines.
            const int h = TTF_FontLineSkip(canvas.Font()) * lines;
            // The fitted rectangle comes from the canvas's own renderer, so the test places texts
            // exactly as drawing would.
            out.texts.emplace_back(
                canvas.Renderer().FitText(w, h, lines, sdl(text->rect), static_cast<int>(text->x_align)), t);
        }
    }
    return out;
}

// No image covers a label: on the build menus' columns, with the images the game sets on their
// buttons, every text stands clear of every image, at the default scale in a large and in the smallest
// window.
TEST(ShippedUiDrawing, NoImageCoversALabel) {
    // Opens the transit column with the query panel hidden.
    const auto open_transit = [](UiState& ui) {
        TimeScaleUi time_scale(ui);
        fill_hud(ui, time_scale);
        show(ui, "query - panel", false);
        open_group(ui, "tools - transit");
        // The images the game sets on the subway buttons.
        const std::string rail = "buildings/subway/subway-rail.straight.bldg.0.under.png$white_outline";
        // The same outlined rail image goes on the subway category button and its item.
        ui.set_image(ui.index_of("tools - transit - subways"), rail);
        ui.set_image(ui.index_of("tools - transit - subways - item"), rail);
        show(ui, "tools - transit - subways - category back");
    };
    // Checked both in a large window and in the smallest one.
    for (const auto& [width, height] : {std::pair{1920, 1080}, std::pair{640, 480}}) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        // The canvas's renderer fits as the game's does, at the scale of a tree drawn at this size; a
        // second tree, fresh, names every image and text in its frame.
        auto drawn = shipped_ui();
        open_transit(*drawn);
        Canvas canvas(width, height);
        // Drawing this tree builds the canvas's renderer at this size's scale and consumes its
        // first frame's loads; that is why a second tree is measured.
        canvas.Draw(*drawn);
        auto ui = shipped_ui();
        open_transit(*ui);
        const Placed placed = placed_in_frame(*ui, canvas, width, height);
        // Without any image placed, the overlap check below would pass vacuously.
        EXPECT_FALSE(placed.images.empty());
        for (const auto& [image, ref] : placed.images) {
            for (const auto& [text, label] : placed.texts) {
                SDL_Rect overlap;
                // SDL_IntersectRect is true only for a non-empty overlap, so a text merely
                // touching an image's edge passes.
                EXPECT_FALSE(SDL_IntersectRect(&image, &text, &overlap))
                    << "\"" << label << "\" at " << text.x << ", " << text.y << " (" << text.w << " x "
                    << text.h << ") lies under " << ref << " at " << image.x << ", " << image.y << " ("
                    << image.w << " x " << image.h << ")";
            }
        }
    }
}

TEST(ShippedUiDrawing, TheMainScreensAreDrawnAtBothEndsOfTheScale) {
    const std::filesystem::path dir = std::filesystem::path(QUARVANE_UI_ARTIFACTS_DIR);
    for (const Scene& scene : kScenes) {
        // Three zoom levels per scene: the largest that fits, level 0 and the smallest step.
        for (const auto& [label, step] :
             {std::pair{"largest", kLargestStep}, std::pair{"level0", std::int8_t{0}},
              std::pair{"smallest", kSmallestStep}}) {
            auto ui = shipped_ui();
            // Measured on a tree of its own: the measuring frames must not reach the picture's queue.
            const std::int8_t level = step == kLargestStep ? largest_fitting_level(*shipped_ui()) : step;
            // The zoom level is set before set_up so the scene is laid out at that scale.
            ui->zoom().set_level(level);
            scene.set_up(*ui);
            // Every picture is drawn on a 1920 × 1080 canvas, whatever the zoom level.
            Canvas canvas(1920, 1080);
            // Every image the screens name is read here; a missing one throws.
            EXPECT_NO_THROW(canvas.Draw(*ui)) << scene.name;
            if (scene.then) {
                scene.then(*ui);
                EXPECT_NO_THROW(canvas.Draw(*ui)) << scene.name;
            }
            // Pictures are named after the scene and level, e.g. "settings-level0.png".
            canvas.Save(dir / (std::string(scene.name) + "-" + label + ".png"));
            // No lookup by name made while setting up or drawing may have missed.
            EXPECT_THAT(ui->missed_lookups(), testing::IsEmpty()) << scene.name;
        }
    }
}

} // namespace
} // namespace quarvane::content
