// Screenshots of a fixture city as the game draws it: the world frame of the installed prototypes,
// sprites and terrain, executed by the draw-queue renderer on a software renderer over a 1920 x 1080
// surface under SDL's dummy video driver. Saved as artifacts for the eye at the four camera turns and
// underground, and checked by property: the frame is covered, the zone tints show, and every building
// covers its footprint with colours other than the ground's.
#include "core/world_view/terrain.h"
#include "core/world_view/world_frame.h"
#include "render/draw_queue_renderer.h"
#include "tests/content/tree.h"
#include "tests/front_state/front_harness.h"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace quarvane::content {
namespace {

namespace fs = std::filesystem;
using front_state::InfoUpdate;
using front_state::SimOutputMsg;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr std::int32_t kSide = 19; // streets on every sixth line, blocks of 5 x 5 between them

bool street(std::int32_t v) {
    return v % 6 == 0;
}

// One building of the fixture: placed by the player, or grown by the simulation on its zone.
struct Lot {
    std::string name;
    TilePos at;
    std::int32_t width = 1;
    std::uint8_t rotation = 0;
};

// The fixture city: a street grid with a dead end and a lone road tile, every building prototype
// once packed into the blocks by kind, zones around the zoned buildings and on open blocks, conduits
// and a subway line below, traffic on the streets and parked cars at a few lots.
class ScreenshotCity {
public:
    ScreenshotCity()
        : protos_(std::make_shared<const AllProtos>(load_protos(buildings_dir().string(), false))),
          harness_(false, false, protos_), sets_(world_view::EntireProtos::create(protos_, queue, registry)),
          seed_(std::vector<std::uint8_t>{0x51, 0x7A, 0x03, 0xC4, 0x2E, 0x99}) {
        auto terrain = world_view::Terrain::create(game_dir(), sets_.sets());
        if (!terrain)
            ADD_FAILURE() << terrain.error().message;
        else
            terrain_.emplace(std::move(*terrain));
        build();
    }

    front_state::FrontState& front() { return *harness_.front; }
    const std::vector<Lot>& lots() const { return lots_; }
    const std::map<TilePos, ZoneType>& zones() const { return zones_; }
    bool ready() const { return terrain_.has_value(); }

    void set_zones(bool on) {
        for (const auto& [tile, zone] : zones_)
            front().zone_change(tile.x, tile.y, on ? std::optional<ZoneType>(zone) : std::nullopt, false);
    }

    world_view::FrameWorld world(world_view::CameraView& camera) {
        return {camera, queue, texts, sets_, *terrain_, seed_, front()};
    }

    draw::DrawQueue queue;
    draw::ImageRegistry registry;
    draw::TextStore texts;

private:
    void road(std::int32_t x, std::int32_t y) {
        front().place_building(protos_->find("roads/road.x.bldg.json"), x, y, 0, false, false);
        roads_.insert({x, y});
    }

    // Packs the buildings into the block whose first interior tile is (bx, by), biggest first, each at
    // the first free spot in row order, turned to the street nearest to it.
    void pack(std::int32_t bx, std::int32_t by, std::vector<std::string> names,
              std::optional<ZoneType> zone) {
        std::stable_sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
            return protos_->find(a)->footprint()[0] > protos_->find(b)->footprint()[0];
        });
        for (const std::string& name : names) {
            const BldgProtoRef proto = protos_->find(name);
            ASSERT_NE(proto, nullptr) << name;
            const auto w = static_cast<std::int32_t>(proto->footprint()[0]);
            bool placed = false;
            for (std::int32_t y = by; y + w <= by + 5 && !placed; ++y)
                for (std::int32_t x = bx; x + w <= bx + 5 && !placed; ++x) {
                    if (!free(x, y, w)) continue;
                    const std::int32_t gaps[4] = {y - by, bx + 4 - (x + w - 1), by + 4 - (y + w - 1), x - bx};
                    const auto rotation = static_cast<std::uint8_t>(std::min_element(gaps, gaps + 4) - gaps);
                    occupy(x, y, w);
                    lots_.push_back({name, {x, y}, w, rotation});
                    if (proto->zone) {
                        harness_.output(SimOutputMsg::FreezeAbandons{});
                        harness_.output(SimOutputMsg::PlaceBuilding{proto, {x, y}, rotation, true, false});
                        harness_.output(SimOutputMsg::ThawAbandons{});
                    } else {
                        front().place_building(proto, x, y, rotation, false, false);
                    }
                    placed = true;
                }
            ASSERT_TRUE(placed) << name << " does not fit the block at (" << bx << ", " << by << ")";
        }
        if (zone)
            for (std::int32_t y = by; y < by + 5; ++y)
                for (std::int32_t x = bx; x < bx + 5; ++x)
                    if (!roads_.contains({x, y})) zone_tile(x, y, *zone);
    }

    bool free(std::int32_t x, std::int32_t y, std::int32_t w) const {
        for (std::int32_t dy = 0; dy < w; ++dy)
            for (std::int32_t dx = 0; dx < w; ++dx)
                if (taken_.contains({x + dx, y + dy}) || roads_.contains({x + dx, y + dy})) return false;
        return true;
    }
    void occupy(std::int32_t x, std::int32_t y, std::int32_t w) {
        for (std::int32_t dy = 0; dy < w; ++dy)
            for (std::int32_t dx = 0; dx < w; ++dx)
                taken_.insert({x + dx, y + dy});
    }
    void zone_tile(std::int32_t x, std::int32_t y, ZoneType zone) {
        bool player_building = false;
        for (const Lot& l : lots_)
            player_building =
                player_building || (!protos_->find(l.name)->zone && x >= l.at.x && x < l.at.x + l.width &&
                                    y >= l.at.y && y < l.at.y + l.width);
        if (player_building) return;
        zones_[{x, y}] = zone;
    }

    void build() {
        auto& h = harness_;
        for (std::int32_t y = 0; y < kSide; ++y)
            for (std::int32_t x = 0; x < kSide; ++x)
                if (street(x) || street(y)) road(x, y);
        road(3, 1); // a dead end off the first street
        road(3, 2);
        road(15, 15); // a lone piece
        pack(1, 1,
             {"residential/tower-block.bldg.json", "residential/duplex-court.bldg.json",
              "residential/garden-flats.bldg.json", "residential/cottage.bldg.json",
              "residential/row-house.bldg.json"},
             ZoneType::Residential);
        pack(7, 1,
             {"commercial/office-tower.bldg.json", "commercial/department-store.bldg.json",
              "commercial/grocery.bldg.json", "commercial/cafe.bldg.json",
              "commercial/corner-shop.bldg.json"},
             ZoneType::Commercial);
        pack(13, 1,
             {"industrial/assembly-plant.bldg.json", "industrial/factory.bldg.json",
              "industrial/foundry.bldg.json", "industrial/quarry.bldg.json",
              "industrial/lumber-yard.bldg.json", "industrial/workshop.bldg.json"},
             ZoneType::Industrial);
        pack(1, 7,
             {"civic/fire-station.bldg.json", "civic/hospital.bldg.json", "civic/school.bldg.json",
              "civic/trading-post.bldg.json", "civic/clinic.bldg.json", "civic/park.bldg.json",
              "civic/police-post.bldg.json"},
             std::nullopt);
        pack(7, 7,
             {"utility/coal-power-plant.bldg.json", "utility/pumping-station.bldg.json",
              "utility/sewer-pond.bldg.json", "utility/solar-farm.bldg.json",
              "utility/water-tower.bldg.json"},
             std::nullopt);
        pack(13, 7,
             {"utility/treatment-plant.bldg.json", "subway/metro-station.bldg.json",
              "roads/bus-stop.bldg.json", "roads/parking-lot.bldg.json"},
             ZoneType::Commercial);
        pack(1, 13, {"residential/cottage.bldg.json", "residential/cottage.bldg.json"},
             ZoneType::Residential);
        pack(7, 13, {"industrial/workshop.bldg.json"}, ZoneType::Industrial);
        set_zones(true);
        h.load_done();

        // Below ground: a pipe, a sewer and a wire along streets, a subway line to the station.
        auto& f = front();
        for (std::int32_t v = 0; v < kSide; ++v) {
            f.place_conduit(UtilId::Water, v, 6, false);
            f.place_conduit(UtilId::Sewer, 6, v, false);
            f.place_conduit(UtilId::Power, v, 12, false);
            f.place_subway(12, v, false);
        }
        // Traffic on every street, parked cars at the big lots.
        for (const TilePos t : roads_) {
            const auto v = static_cast<std::uint8_t>(40 + (t.x * 7 + t.y * 13) % 160);
            h.info(InfoUpdate::Traffic{t, v, static_cast<std::uint8_t>(v / 6),
                                       static_cast<std::uint8_t>(v / 5), t.x == 12});
        }
        for (const Lot& l : lots_)
            if (l.width >= 2) h.info(InfoUpdate::AnyCarPresence{l.at, true});
        f.drain_sim_messages();
    }

    std::shared_ptr<const AllProtos> protos_;
    front_state::testing::Harness harness_;
    world_view::EntireProtos sets_;
    std::optional<world_view::Terrain> terrain_;
    world_view::WorldSeed seed_;
    std::set<TilePos> roads_;
    std::set<TilePos> taken_;
    std::vector<Lot> lots_;
    std::map<TilePos, ZoneType> zones_;
};

// The screen: SDL headless, a software renderer over a 1080p surface, the installed font.
class Screen {
public:
    Screen() {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        if (SDL_Init(SDL_INIT_VIDEO) != 0) ADD_FAILURE() << SDL_GetError();
        if (TTF_Init() != 0) ADD_FAILURE() << TTF_GetError();
        IMG_Init(IMG_INIT_PNG);
        surface_ = SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight, 32, SDL_PIXELFORMAT_RGBA32);
        context_.renderer = SDL_CreateSoftwareRenderer(surface_);
        context_.surface = surface_;
        context_.font = TTF_OpenFont(
            (game_dir() / "ui/Inconsolata/static/Inconsolata_SemiCondensed-SemiBold.ttf").c_str(), kFontSize);
        if (context_.renderer == nullptr || context_.font == nullptr) ADD_FAILURE() << SDL_GetError();
    }
    ~Screen() {
        renderer_.reset();
        SDL_DestroyRenderer(context_.renderer);
        if (context_.font != nullptr) TTF_CloseFont(context_.font);
        SDL_FreeSurface(surface_);
    }

    // Clears to black, runs every queued command, and returns the picture as RGBA bytes.
    std::vector<std::uint8_t> run(draw::DrawQueue& queue) {
        if (!renderer_)
            renderer_ = std::make_unique<DrawQueueRenderer>(&context_, reinterpret_cast<::DrawQueue*>(&queue),
                                                            true, 1.0f);
        SDL_SetRenderTarget(context_.renderer, nullptr);
        SDL_SetRenderDrawColor(context_.renderer, 0, 0, 0, 255);
        SDL_RenderClear(context_.renderer);
        renderer_->Run();
        SDL_RenderFlush(context_.renderer);
        std::vector<std::uint8_t> out(static_cast<std::size_t>(kWidth) * kHeight * 4);
        for (int y = 0; y < kHeight; ++y) {
            const auto* row = static_cast<const std::uint8_t*>(surface_->pixels) + y * surface_->pitch;
            std::copy(row, row + kWidth * 4, out.begin() + static_cast<std::ptrdiff_t>(y) * kWidth * 4);
        }
        return out;
    }

    bool save(const fs::path& path) const {
        fs::create_directories(path.parent_path());
        return IMG_SavePNG(surface_, path.c_str()) == 0;
    }

private:
    SDL_Surface* surface_ = nullptr;
    FontAndRenderer context_;
    std::unique_ptr<DrawQueueRenderer> renderer_;
};

const std::uint8_t* pixel(const std::vector<std::uint8_t>& p, int x, int y) {
    return &p[(static_cast<std::size_t>(y) * kWidth + x) * 4];
}

// Bare ground: green over red and blue, as both biomes and the grass are.
bool ground(const std::uint8_t* c) {
    return c[1] > c[0] + 20 && c[1] > c[2];
}

// Puts the middle of the city under the middle of the screen: the camera's centre is kept in the turned
// view's frame, so it is looked for rather than worked out.
void centre_on_city(world_view::CameraView& camera) {
    const TilePos middle{kSide / 2, kSide / 2};
    double best = 1e9;
    std::pair<double, double> chosen{0, 0};
    for (double cx = -30; cx <= 30; cx += 0.25)
        for (double cy = -30; cy <= 30; cy += 0.25) {
            camera.set_center(cx, cy);
            const TilePos t = camera.screen_to_tile(kWidth / 2, kHeight / 2);
            const double d =
                std::abs(t.x - middle.x) + std::abs(t.y - middle.y) + 0.001 * (cx * cx + cy * cy);
            if (d < best) best = d, chosen = {cx, cy};
        }
    camera.set_center(chosen.first, chosen.second);
}

TEST(CityScreenshot, TheWorldFrameOfAFixtureCityAtFourTurnsAndUnderground) {
    ScreenshotCity city;
    ASSERT_TRUE(city.ready());
    Screen screen;
    world_view::CameraView camera;
    camera.set_screen_size(kWidth, kHeight);
    camera.set_zoom_level(3);
    city.queue.set_screen(draw::PixelRect{0, kWidth, 0, kHeight});
    const world_view::Instant start{std::chrono::hours(1)};
    world_view::FrameState state(start);
    world_view::FrameRequest request;
    request.width = kWidth;
    request.height = kHeight;
    request.now = start;
    const auto frame = [&](bool surface) {
        request.surface = surface;
        request.utility = surface ? std::nullopt : std::optional<UtilId>(UtilId::Water);
        request.now += std::chrono::milliseconds(16);
        world_view::draw_world_frame(city.world(camera), state, {}, request);
        return screen.run(city.queue);
    };
    const fs::path artifacts = QUARVANE_ARTIFACTS_DIR;

    for (std::uint8_t r = 0; r < 4; ++r) {
        SCOPED_TRACE(::testing::Message() << "rotation " << int{r});
        camera.set_rotation(r);
        centre_on_city(camera);
        city.set_zones(false);
        const auto plain = frame(true);
        city.set_zones(true);
        const auto zoned = frame(true);
        EXPECT_TRUE(screen.save(artifacts / ("city-rotation-" + std::to_string(r) + ".png")));

        // Covered: the ground reaches every edge, so hardly a pixel stays black.
        std::size_t black = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const std::uint8_t* p = pixel(zoned, x, y);
                black += p[0] + p[1] + p[2] == 0;
            }
        EXPECT_LT(black, std::size_t{kWidth} * kHeight / 100);

        // Zone tints: pixels raised in one channel only against the same frame without zones: green
        // for homes, blue for shops, red for industry.
        int raised[3] = {0, 0, 0};
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const std::uint8_t* a = pixel(zoned, x, y);
                const std::uint8_t* b = pixel(plain, x, y);
                for (int ch = 0; ch < 3; ++ch)
                    if (a[ch] > b[ch] + 8 && a[(ch + 1) % 3] <= b[(ch + 1) % 3] &&
                        a[(ch + 2) % 3] <= b[(ch + 2) % 3])
                        ++raised[ch];
            }
        EXPECT_GT(raised[0], 500) << "industrial tint";
        EXPECT_GT(raised[1], 500) << "residential tint";
        EXPECT_GT(raised[2], 500) << "commercial tint";

        // Every building covers the ground of its footprint: of the pixels whose ground tile lies in
        // a footprint, a good share is not ground-coloured (walls, roofs, paving, water).
        std::map<TilePos, std::size_t> lot_of;
        for (std::size_t i = 0; i < city.lots().size(); ++i) {
            const Lot& l = city.lots()[i];
            for (std::int32_t dy = 0; dy < l.width; ++dy)
                for (std::int32_t dx = 0; dx < l.width; ++dx)
                    lot_of[{l.at.x + dx, l.at.y + dy}] = i;
        }
        // Every other pixel each way is plenty for a footprint at this zoom.
        std::vector<std::array<std::size_t, 2>> counts(city.lots().size(), {0, 0});
        for (int y = 0; y < kHeight; y += 2)
            for (int x = 0; x < kWidth; x += 2) {
                const auto it = lot_of.find(camera.screen_to_tile(x, y));
                if (it == lot_of.end()) continue;
                ++counts[it->second][0];
                counts[it->second][1] += !ground(pixel(plain, x, y));
            }
        for (std::size_t i = 0; i < counts.size(); ++i) {
            const Lot& l = city.lots()[i];
            EXPECT_GT(counts[i][0], 25u) << l.name << " off the screen";
            EXPECT_GT(counts[i][1] * 4, counts[i][0]) << l.name << " at (" << l.at.x << ", " << l.at.y
                                                      << "): " << counts[i][1] << " of " << counts[i][0];
        }
    }

    // Underground with the water tool: the networks over the faded surface; saved for the eye.
    // The surface shows only faintly there, so what stands out are the networks and the zones.
    camera.set_rotation(0);
    centre_on_city(camera);
    const auto under = frame(false);
    EXPECT_TRUE(screen.save(artifacts / "city-underground.png"));
    std::size_t lit = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const std::uint8_t* p = pixel(under, x, y);
            lit += std::max({p[0], p[1], p[2]}) > 100;
        }
    EXPECT_GT(lit, std::size_t{kWidth} * kHeight / 100);
    EXPECT_LT(lit, std::size_t{kWidth} * kHeight / 2);
}

} // namespace
} // namespace quarvane::content
