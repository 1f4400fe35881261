// The starter level as installed: a save of the current layout that the game's loader reads, naming
// only installed prototypes, laid out so that the simulation keeps every building it holds.
#include "core/front_state/front_state.h"
#include "core/saves/gzip.h"
#include "core/saves/load_save.h"
#include "core/sim/sim_thread.h"
#include "tests/common/temp_dir.h"
#include "tests/content/tree.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

namespace quarvane::content {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The file ends in .json but holds gzip data.
fs::path starter_level() {
    return buildings_dir() / "starter-level.json";
}

// Failures are recorded with EXPECT rather than ASSERT because this helper returns a value; on
// failure it returns an empty save, so the calling test carries on and fails on the missing
// contents.
saves::CurrentSave load_installed() {
    const int fd = ::open(starter_level().c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0) << starter_level();
    auto loaded = saves::load_save_file(fd);
    // The ternary calls error() only when there is no value.
    EXPECT_TRUE(loaded.has_value()) << (loaded ? "" : loaded.error().diagnostic());
    return loaded ? std::move(*loaded) : saves::CurrentSave{};
}

std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

TEST(StarterLevel, IsAGzipSaveOfTheCurrentLayoutStampedWithTheProgramsVersion) {
    // The name says JSON; the loader reads it as a save, and only a gzip member of the tagged record
    // is the current layout (anything else would go through the legacy fallback).
    const int fd = ::open(starter_level().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << starter_level();
    // One gzip member is read, bounded by the loader's maximum save JSON size.
    auto text = saves::gzip_read_member(fd, saves::kMaxSaveJsonBytes);
    ::close(fd);
    ASSERT_TRUE(text.has_value()) << text.error().message;
    auto save = saves::read_versioned_save_json(*text);
    ASSERT_TRUE(save.has_value());
    // Only alternative 1 of the body variant is accepted; a file that parses into any other layout
    // fails here.
    EXPECT_EQ(save->body.index(), 1u) << "not the V1_2 body";

    const saves::CurrentSave level = load_installed();
    ASSERT_TRUE(level.game_semantic_version.has_value());
    // Trailing CR and LF are removed, so a version.txt ending in a CR LF line end still equals the
    // bare version.
    std::string version = read_bytes(game_dir() / "version.txt");
    while (!version.empty() && (version.back() == '\n' || version.back() == '\r'))
        version.pop_back();
    EXPECT_EQ(level.game_semantic_version->to_string(), version);
}

TEST(StarterLevel, HoldsATownWithMoneyASeedAndTheCameraOnIt) {
    const saves::CurrentSave level = load_installed();
    const auto& data = level.front_data;
    EXPECT_EQ(data.treasury_balance, 100000);
    EXPECT_EQ(data.seed.size(), 6u);
    EXPECT_FALSE(data.multiplayer_only.has_value());

    // Collecting into a set counts distinct zone types, so three means residential-style blocks of
    // each kind, not three zoned tiles.
    std::set<ZoneType> kinds;
    for (const auto& [tile, zone] : data.zones)
        kinds.insert(zone);
    EXPECT_EQ(kinds.size(), 3u) << "blocks of each kind are zoned";

    std::size_t roads = 0, trading_posts = 0;
    // A bounding box over the origin tiles of the placed buildings.
    std::int32_t min_x = INT32_MAX, max_x = INT32_MIN, min_y = INT32_MAX, max_y = INT32_MIN;
    for (const auto& e : data.player_placed_buildings) {
        roads += e.proto_name() == "roads/road.x.bldg.json";
        trading_posts += e.proto_name() == "civic/trading-post.bldg.json";
        min_x = std::min(min_x, e.tile().x), max_x = std::max(max_x, e.tile().x);
        min_y = std::min(min_y, e.tile().y), max_y = std::max(max_y, e.tile().y);
    }
    EXPECT_GE(roads, 10u);
    EXPECT_EQ(trading_posts, 1u);
    EXPECT_LT(level.camera.rotation, 4);
    EXPECT_GE(level.camera.center_x_real, min_x);
    // The +1 admits a camera centre on the far edge of the last tile in that column.
    EXPECT_LE(level.camera.center_x_real, max_x + 1);
    EXPECT_GE(level.camera.center_y_real, min_y);
    EXPECT_LE(level.camera.center_y_real, max_y + 1);
}

// Every building the level holds, with the installed prototype it names.
struct Entry {
    // Points into the save passed to entries_of, which must outlive the entry.
    const sim::SaveBuildingEntry* entry;
    BldgProtoRef proto;
    // True for buildings the simulation placed, false for the player's own.
    bool grown;
};

// Player-placed buildings come first, then the simulation's; proto is null when the named
// prototype is not installed.
std::vector<Entry> entries_of(const saves::CurrentSave& level) {
    std::vector<Entry> out;
    for (const auto& e : level.front_data.player_placed_buildings)
        out.push_back({&e, installed_protos().find(e.proto_name()), false});
    for (const auto& e : level.front_data.sim_placed_buildings)
        out.push_back({&e, installed_protos().find(e.proto_name()), true});
    return out;
}

TEST(StarterLevel, NamesOnlyInstalledPrototypesWhoseFootprintsDoNotOverlapAndKeepTheirZones) {
    const saves::CurrentSave level = load_installed();
    const auto entries = entries_of(level);
    ASSERT_FALSE(entries.empty());
    std::map<TilePos, ZoneType> zones(level.front_data.zones.begin(), level.front_data.zones.end());
    // Maps each covered tile to the first prototype that claimed it, so an overlapping footprint
    // can report both names.
    std::map<TilePos, std::string> covered;
    for (const Entry& e : entries) {
        // A missing prototype would be skipped on load, silently losing the building.
        ASSERT_NE(e.proto, nullptr) << e.entry->proto_name() << " is not installed";
        EXPECT_LT(e.entry->rotation(), 4);
        // The footprint is treated as a square of side w; for example w = 2 at (5, 7) covers (5,
        // 7), (6, 7), (5, 8) and (6, 8).
        const auto w = static_cast<std::int32_t>(e.proto->footprint()[0]);
        for (std::int32_t dy = 0; dy < w; ++dy)
            for (std::int32_t dx = 0; dx < w; ++dx) {
                const TilePos t{e.entry->tile().x + dx, e.entry->tile().y + dy};
                // When fresh is false the tile was already taken, and it->second names the earlier
                // building.
                const auto [it, fresh] = covered.emplace(t, e.proto->name);
                EXPECT_TRUE(fresh) << e.proto->name << " overlaps " << it->second << " at (" << t.x << ", "
                                   << t.y << ")";
                const auto zone = zones.find(t);
                if (e.grown) {
                    // Grown buildings stand on land zoned for them.
                    ASSERT_TRUE(e.proto->zone.has_value()) << e.proto->name << " does not grow";
                    EXPECT_TRUE(zone != zones.end() && zone->second == *e.proto->zone)
                        << e.proto->name << " off its zone at (" << t.x << ", " << t.y << ")";
                } else {
                    // Placing a building clears the zones under it, so a zone there would be lost.
                    EXPECT_TRUE(zone == zones.end())
                        << e.proto->name << " covers a zone at (" << t.x << ", " << t.y << ")";
                }
            }
    }
}

TEST(StarterLevel, TheSimulationKeepsEveryBuildingAndZoneWhenTheGameLoadsIt) {
    // Loaded as the game loads the starter level: the world replayed into a front state whose edits go
    // to a real simulation thread, then the Load message. A building the simulation skips or replaces
    // is missing from what it reports back.
    const saves::CurrentSave level = load_installed();
    ::unsetenv("QUARVANE_PROFILE");
    // Control flows into the simulation, outputs and info updates flow back, and front events come
    // to the test.
    auto [ctl_tx, ctl_rx] = make_channel<sim::SimControlMsg>();
    auto [out_tx, out_rx] = make_channel<sim::SimOutputMsg>();
    auto [info_tx, info_rx] = make_channel<sim::InfoUpdate>();
    auto [ev_tx, ev_rx] = make_channel<front_state::FrontEvent>();
    auto [protos, handle] =
        sim::launch_sim_engine(buildings_dir(), front_state::new_world_seed(), std::move(ctl_rx),
                               std::move(out_tx), std::move(info_tx), false, 300ms);
    // Held in an optional so that it can be destroyed explicitly before the engine thread is
    // joined.
    std::optional<front_state::FrontState> front;
    front.emplace(std::move(ctl_tx), std::move(out_rx), std::move(info_rx), protos,
                  protos->find("nothing.bldg.json"), std::move(ev_tx), true);
    front_state::FrontState& f = *front;
    // The world is first replayed into the front state, and only then is the save sent to the
    // simulation as a control message.
    f.load_save(level.front_data, false, true);
    f.send_control(front_state::sim_save_data_clone(level.front_data));

    bool load_done = false;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    // Polls for up to 60 seconds, draining simulation output and treating a front event with tag 0
    // as the end of the load; it sleeps 5 ms between polls.
    while (!load_done && std::chrono::steady_clock::now() < deadline) {
        f.drain_sim_messages();
        while (auto e = ev_rx.try_recv())
            load_done = load_done || e->tag() == 0;
        if (!load_done) std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(load_done);
    // The replayed edits were sent before the Load message, so their answers came first.
    f.drain_sim_messages();

    // Only each building's origin tile is queried; it must hold the same prototype, appear among
    // the simulation's placements and not be abandoned.
    for (const Entry& e : entries_of(level)) {
        const TilePos at = e.entry->tile();
        const auto standing = f.building_at(at.x, at.y);
        ASSERT_TRUE(standing.has_value()) << e.entry->proto_name() << " at (" << at.x << ", " << at.y << ")";
        EXPECT_EQ(standing->building->proto->name, e.entry->proto_name())
            << "at (" << at.x << ", " << at.y << ")";
        EXPECT_EQ(f.city().sim_placed.find(at) != nullptr, true)
            << e.entry->proto_name() << " at (" << at.x << ", " << at.y << ") not reported by the simulation";
        EXPECT_FALSE(standing->abandoned) << e.entry->proto_name();
    }
    std::size_t zones = 0;
    // A zone counts only if the same tile holds the same zone type after the load.
    for (const auto& [tile, zone] : level.front_data.zones) {
        const auto it = f.city().zones.find(tile);
        zones += it != f.city().zones.end() && it->second == zone;
    }
    EXPECT_EQ(zones, level.front_data.zones.size()) << "zones lost on load";
    EXPECT_EQ(f.treasury_balance(), 100000);

    // The front state owns the control sender, so it is destroyed before the test waits on the
    // engine thread.
    front.reset();
    (void)handle.join();
}

// Maps each regular file's path, relative to root, to its bytes; std::map ordering lets two trees
// be compared with ==.
std::map<std::string, std::string> read_tree(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), root).string()] = read_bytes(entry.path());
    return files;
}

std::string generator_command(const fs::path& definitions, const fs::path& out) {
    std::string version = read_bytes(game_dir() / "version.txt");
    while (!version.empty() && (version.back() == '\n' || version.back() == '\r'))
        version.pop_back();
    // The generator path, definitions and output directory are quoted; the version, stripped of
    // line ends, goes unquoted, and all output is discarded.
    return std::string("\"") + QUARVANE_GEN_STARTER_LEVEL + "\" \"" + definitions.string() + "\" \"" +
           out.string() + "\" " + version + " > /dev/null 2>&1";
}

TEST(StarterLevelGenerator, TwoRunsWriteTheInstalledBytesAndLeaveNothingElse) {
    const test::TempDir temp;
    const fs::path& base = temp.path();
    const fs::path definitions = fs::path(QUARVANE_SOURCE_DIR) / "assets" / "buildings";
    // Two separate runs must produce identical trees, so the generator is deterministic; a single
    // file means no temporary files are left behind.
    for (const char* run : {"a", "b"}) {
        const std::string command = generator_command(definitions, base / run);
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    const auto a = read_tree(base / "a"), b = read_tree(base / "b");
    ASSERT_EQ(a.size(), 1u) << "only the level is written";
    EXPECT_TRUE(a == b);
    const auto level = a.find("buildings/starter-level.json");
    ASSERT_NE(level, a.end());
    EXPECT_TRUE(level->second == read_bytes(starter_level())) << "the installed level is out of date";
}

TEST(StarterLevelGenerator, RefusesATownWhosePrototypeIsGoneAndWritesNothing) {
    // Definitions without the Trading Post: the town would lose it on load, so no level is written.
    const test::TempDir temp;
    const fs::path& base = temp.path();
    const fs::path definitions = base / "definitions";
    fs::copy(fs::path(QUARVANE_SOURCE_DIR) / "assets" / "buildings", definitions,
             fs::copy_options::recursive);
    // fs::remove returns false when the file is absent, so a renamed Trading Post definition fails
    // here instead of silently weakening the test.
    ASSERT_TRUE(fs::remove(definitions / "civic" / "trading-post.bldg.json"));
    const std::string command = generator_command(definitions, base / "out");
    EXPECT_NE(std::system(command.c_str()), 0);
    // Neither the level nor its ".part" file may remain, so a refused run leaves no partial
    // output.
    EXPECT_FALSE(fs::exists(base / "out" / "buildings" / "starter-level.json"));
    EXPECT_FALSE(fs::exists(base / "out" / "buildings" / "starter-level.json.part"));
}

} // namespace
} // namespace quarvane::content
