// The map views on a grown town, as a player chooses them from the views and inspect menus: each view's
// screenshot against the same frame without it. Where the view marks a tile, the picture there moves
// toward the view's colour; where it marks nothing, the picture stays as it was.

#include <SDL.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <utility>

#include "core/game_control/flat_handle.h"
#include "core/base/tile_pos.h"
#include "core/game_control/game_control.h"
#include "core/world_view/overlay_samplers.h"
#include "core/world_view/zone_painters.h"
#include "game/game.h"
#include "tests/common/temp_dir.h"
#include "tests/game/scenario_player.h"

namespace {

using game_test::save_screenshot;
using game_test::ScenarioPlayer;
using game_test::Screenshot;
using game_test::take_screenshot;
using game_test::Tile;
using Rgb = std::array<int, 3>;

const quarvane::front_state::FrontState& front_of(Game& game) {
    return quarvane::game_control::from_flat(game.Sim().Handle()).front();
}

// A packed colour of the world view (red in the low byte) as red, green, blue.
Rgb rgb_of(std::uint32_t packed) {
    return {static_cast<int>(packed & 0xFF), static_cast<int>(packed >> 8 & 0xFF),
            static_cast<int>(packed >> 16 & 0xFF)};
}

int distance(const std::array<std::uint8_t, 3>& p, const Rgb& c) {
    return std::abs(p[0] - c[0]) + std::abs(p[1] - c[1]) + std::abs(p[2] - c[2]);
}

// Points of the world part of the window (clear of the side menus and the top bar), each compared
// between the frame without the view and the frame with it.
struct ViewChange {
    std::size_t marked = 0;   // points over tiles the view marks
    std::size_t toward = 0;   // ... whose colour moved toward the view's colour there
    std::size_t unmarked = 0; // points over tiles the view leaves alone
    std::size_t unmarked_moved = 0;

    void print(const char* view) const {
        std::printf("%s: %zu of %zu marked points toward its colour, %zu of %zu others changed\n", view,
                    toward, marked, unmarked_moved, unmarked);
    }
};

// `colour` gives the view's colour on a tile it marks; `compare_unmarked` says which other tiles must
// look as before (a tile the view redraws differently, for instance zones of another kind, is skipped).
ViewChange compare(Game& game, const Screenshot& before, const Screenshot& after,
                   const std::function<std::optional<Rgb>(Tile)>& colour,
                   const std::function<bool(Tile)>& compare_unmarked) {
    ViewChange change;
    for (std::int32_t y = after.height / 4; y < after.height; y += 3) {
        for (std::int32_t x = after.width / 5; x < after.width * 3 / 4; x += 3) {
            const Tile tile = ScenarioPlayer::tile_at(game, x, y);
            const auto p0 = before.at(x, y);
            const auto p1 = after.at(x, y);
            if (const std::optional<Rgb> c = colour(tile)) {
                ++change.marked;
                change.toward += distance(p1, *c) + 12 <= distance(p0, *c);
            } else if (compare_unmarked(tile)) {
                ++change.unmarked;
                change.unmarked_moved += distance(p0, Rgb{p1[0], p1[1], p1[2]}) > 6;
            }
        }
    }
    return change;
}

void expect_shows(const ViewChange& change, const char* view) {
    change.print(view);
    ASSERT_GE(change.marked, 100u) << view << ": too few marked tiles in sight to judge";
    // Points at a tile's rim or over a tall neighbour's picture may not change: most of them do.
    EXPECT_GE(change.toward * 10, change.marked * 6) << view << " does not show its colour";
    EXPECT_LE(change.unmarked_moved * 50, change.unmarked) << view << " changed tiles it does not mark";
}

bool any_tile(Tile) {
    return true;
}

class Views : public ScenarioPlayer {
public:
    using ScenarioPlayer::ScenarioPlayer;

    // The frame with the item on, then with it clicked off again; both saved as artifacts.
    std::pair<Screenshot, Screenshot> with_and_without(Game& game, const std::string& group,
                                                       const std::string& item, const std::string& file) {
        click(game, group);
        click(game, item);
        frames(game, 3);
        Screenshot on = take_screenshot(game);
        save_screenshot(on, file);
        click(game, item);
        frames(game, 3);
        Screenshot off = take_screenshot(game);
        click(game, group);
        return {std::move(off), std::move(on)};
    }
};

// The starter town, its streets, zones and grown buildings, with a power plant and a line of wires the
// player adds; zoned once more while time stands, so that growth checks wait in the queue.
TEST(GameViews, EachViewShowsItsColoursOnTheGrownTown) {
    quarvane::test::TempDir home;
    Views h(home.path());
    std::optional<ViewChange> residential, commercial, industrial, rechecks, power, commute;
    const int status = h.run({
        [&](Game& game) {
            h.click(game, "main - solo");
            h.click(game, "main solo - starter level");
        },
        [&](Game& game) {
            for (int i = 0; i < 3000 && game.Sim().Revenues() < 0; ++i)
                h.frames(game, 1);
            ASSERT_GE(game.Sim().Revenues(), 0) << "the town never finished loading";
            h.wheel(game, -16);
            // A coal power plant south of the main street and a line of wires along its north side.
            h.key(game, SDLK_SEMICOLON);
            ASSERT_TRUE(h.drag_tiles(game, {-4, 5}, {-4, 5}));
            h.key(game, SDLK_p);
            ASSERT_TRUE(h.drag_tiles(game, {-12, 4}, {12, 4}));
            h.key(game, SDLK_ESCAPE);
            h.click(game, "miscs - time=10");
            h.frames(game, 100);
            // Time stands from here on, so every frame pair differs only by the view; new zones wait
            // for their growth checks.
            h.click(game, "miscs - time=0");
            h.key(game, SDLK_1);
            ASSERT_TRUE(h.drag_tiles(game, {-6, 4}, {-2, 6}));
            h.key(game, SDLK_ESCAPE);
            h.frames(game, 20);
            // The growth checks of the new zones, and whatever grew before the pause, are in the
            // picture before the first view is compared.
            ASSERT_TRUE(h.settle(game)) << "the simulation did not answer";
            const auto& front = front_of(game);

            const auto zone_view = [&](const char* item, quarvane::ZoneType kind) {
                const auto [off, on] =
                    h.with_and_without(game, "views - zones", std::string("views - zones - ") + item,
                                       std::string("view-zones-") + item + ".png");
                const auto& zones = front.city().zones;
                return compare(
                    game, off, on,
                    [&](Tile t) -> std::optional<Rgb> {
                        const auto it = zones.find({t.first, t.second});
                        if (it == zones.end() || it->second != kind) return std::nullopt;
                        return rgb_of(quarvane::world_view::zone_color(kind, 0xFF));
                    },
                    [&](Tile t) {
                        return !zones.contains({t.first, t.second});
                    });
            };
            residential = zone_view("residential", quarvane::ZoneType::Residential);
            commercial = zone_view("commercial", quarvane::ZoneType::Commercial);
            industrial = zone_view("industrial", quarvane::ZoneType::Industrial);

            {
                std::size_t queued = 0;
                for (const auto& [key, tiles] : front.recheck_queue())
                    queued += tiles.size();
                ASSERT_GT(queued, 0u) << "the new zones queued no growth checks";
                const auto [off, on] = h.with_and_without(game, "views - zones", "views - zones - rechecks",
                                                          "view-growth-checks.png");
                rechecks = compare(
                    game, off, on,
                    [&](Tile t) -> std::optional<Rgb> {
                        for (const auto& [key, tiles] : front.recheck_queue())
                            if (tiles.contains({t.first, t.second})) return Rgb{255, 255, 0};
                        return std::nullopt;
                    },
                    any_tile);
            }
            {
                const auto& networks = front.util_networks(quarvane::UtilId::Power);
                ASSERT_FALSE(networks.by_tile.empty()) << "the wires made no power network";
                const auto [off, on] =
                    h.with_and_without(game, "views - utils", "views - utils - power", "view-power.png");
                power = compare(
                    game, off, on,
                    [&](Tile t) -> std::optional<Rgb> {
                        const auto* n = networks.network_near({t.first, t.second});
                        if (n == nullptr) return std::nullopt;
                        return rgb_of(quarvane::world_view::util_usage_color(n->usage, n->capacity));
                    },
                    any_tile);
            }
            {
                // Commute reach from a cottage: the tiles of the answer are veiled in white. The cottage
                // is one clear of the menus' column: over a button the query asks nothing.
                h.click(game, "tools - query");
                const Screenshot off = take_screenshot(game);
                h.click(game, "tools - query - passenger reachable");
                const auto at = h.tile_point(game, {-9, 2});
                ASSERT_TRUE(at);
                const auto& slot =
                    quarvane::game_control::from_flat(game.Sim().Handle()).slots().passenger_reachable;
                h.warp(at->first, at->second);
                // The screenshot counts only if its frame drew the answer that was read: while the
                // camera still settles, the tile under the cursor can change in that frame, and the
                // new subscription drops the answer before anything is drawn. Then wait for the next.
                quarvane::front_state::TileSet reached;
                std::optional<Screenshot> shot;
                for (int attempt = 0; attempt < 10 && !shot; ++attempt) {
                    for (int i = 0; i < 600 && !slot.answer(); ++i)
                        h.frames(game, 1);
                    ASSERT_TRUE(slot.answer()) << "no answer to the commute reach query";
                    const quarvane::TilePos asked = slot.tile();
                    reached.clear();
                    for (const auto& [tile, mode] : slot.answer()->tile_modes)
                        reached.insert(tile);
                    Screenshot taken = take_screenshot(game);
                    if (slot.answer() && slot.tile() == asked) shot = std::move(taken);
                }
                ASSERT_TRUE(shot) << "the commute reach answer never stayed for a whole frame";
                const Screenshot& on = *shot;
                save_screenshot(on, "view-commute-reach.png");
                ASSERT_GT(reached.size(), 1u) << "the answer holds the queried tile alone";
                const Tile q = ScenarioPlayer::tile_at(game, at->first, at->second);
                commute = compare(
                    game, off, on,
                    [&](Tile t) -> std::optional<Rgb> {
                        if (!reached.contains({t.first, t.second})) return std::nullopt;
                        return Rgb{255, 255, 255};
                    },
                    // The cursor and the entrance arrows mark the queried tile and its neighbours.
                    [&](Tile t) { return std::abs(t.first - q.first) + std::abs(t.second - q.second) > 3; });
                h.key(game, SDLK_ESCAPE);
            }
            SDL_Event quit{};
            quit.type = SDL_QUIT;
            SDL_PushEvent(&quit);
            game.Frame();
            h.click(game, "confirm exit - confirm button");
            h.frames(game, 2);
        },
    });
    EXPECT_EQ(status, 0);
    ASSERT_TRUE(residential && commercial && industrial && rechecks && power && commute);
    expect_shows(*residential, "Zones - Residential");
    expect_shows(*commercial, "Zones - Commercial");
    expect_shows(*industrial, "Zones - Industrial");
    expect_shows(*rechecks, "Zones - Growth checks");
    expect_shows(*power, "Utilities - Power");
    expect_shows(*commute, "Inspect - Commute reach");
}

} // namespace
