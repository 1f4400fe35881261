/*
 * Checks how choose_start_world picks a starting world from the config's load_fallback path. Each
 * case builds its own entries in a fresh scratch directory: saved cities, directories or a named
 * pipe. It then runs the choice with stdout captured and compares the printed lines, whether a
 * world came back and that world's treasury. As the cases show, the bare path is taken before its
 * ".gz" variant. A failure is reported under the name that was tried, followed by the empty-world
 * line.
 */
#include "core/server/world_choice.h"

#include "core/saves/write_save.h"

#include "tests/common/temp_dir.h"
#include "tests/saves/city_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <sys/stat.h>

namespace quarvane::server {
namespace {

namespace fs = std::filesystem;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

// A written save of a city holding `treasury`.
void write_city(const std::string& path, std::int64_t treasury) {
    // Only the front data is filled in; the treasury is set after the grown city so that a loaded
    // world can be recognised by it.
    saves::CurrentSave save;
    save.front_data = saves::testing::grown_city(3);
    save.front_data.treasury_balance = treasury;
    // The save writer's own output is captured and thrown away, so that the case's later capture
    // holds only what choose_start_world prints.
    CaptureStdout();
    // ASSERT_TRUE in a void helper returns from the helper only; the calling test carries on after
    // a failed write.
    ASSERT_TRUE(saves::write_save_file(path, save));
    GetCapturedStdout();
}

// An empty world is a nullopt result, and a chosen save is a world whose treasury matches the
// value written.
TEST(WorldChoice, FallbackSaveOrEmptyWorld) {
    // City writes a real save, Directory makes a directory under a save-like name, and Pipe makes
    // a FIFO, so that each open-failure path is reached.
    enum class Make { Nothing, City, Directory, Pipe };
    struct Case {
        std::string name;
        std::vector<std::pair<std::string, Make>> entries; // below the scratch directory
        std::optional<std::string> fallback;               // relative to it
        std::optional<std::int64_t> treasury;              // of the world chosen; none: empty world
        std::string lines;                                 // "{P}" stands for the scratch directory
    };
    // The cases in which a directory sits at "city.gz" tell two things apart. In one, the bare
    // "city" wins without "city.gz" being opened. In the other, "city.gz" is the name found, and
    // opening it fails with IsADirectory.
    const Case cases[] = {
        {"no fallback", {}, std::nullopt, std::nullopt, "Starting from empty world.\n"},
        {"only P.json.gz",
         {{"city.json.gz", Make::City}},
         "city",
         7,
         "Starting from fallback savefile at {P}/city.json.gz\n"},
        {"P and P.gz: P first",
         {{"city", Make::City}, {"city.gz", Make::Directory}},
         "city",
         7,
         "Starting from fallback savefile at {P}/city\n"},
        {"P.json only",
         {{"city.json", Make::City}},
         "city",
         7,
         "Starting from fallback savefile at {P}/city.json\n"},
        {"nothing there",
         {},
         "city",
         std::nullopt,
         "Tried to load fallback savefile {P}/city: Open(Os { code: 2, kind: NotFound, message: \"No such "
         "file or "
         "directory\" })\nStarting from empty world.\n"},
        {"a directory",
         {{"city.gz", Make::Directory}},
         "city",
         std::nullopt,
         "Tried to load fallback savefile {P}/city.gz: Open(Os { code: 21, kind: IsADirectory, message: \"Is "
         "a "
         "directory\" })\nStarting from empty world.\n"},
        {"a named pipe",
         {{"city.json", Make::Pipe}},
         "city",
         std::nullopt,
         "Tried to load fallback savefile {P}/city.json: Open("},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own scratch directory, so entries from one case never change the
        // choice in another.
        test::TempDir tmp;
        for (const auto& [name, make] : c.entries) {
            const std::string path = tmp.file(name);
            // Every city is written with treasury 7, which is why each case that loads a world
            // expects 7.
            if (make == Make::City) write_city(path, 7);
            if (make == Make::Directory) fs::create_directories(path);
            if (make == Make::Pipe) {
                // A FIFO with mode 0600 gives a path that exists but is not a regular file; the
                // test stops if it cannot be made.
                ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
            }
        }
        GameServerConfig config;
        // Without this line, load_fallback keeps the config's default, which is what the "no
        // fallback" case relies on.
        if (c.fallback) config.load_fallback = tmp.file(*c.fallback);
        CaptureStdout();
        const auto world = choose_start_world(config);
        const std::string out = GetCapturedStdout();
        std::string lines = c.lines;
        // Each "{P}" is replaced in turn, searching from the start again. For example, "{P}/city"
        // becomes "<scratch dir>/city".
        for (std::size_t at = lines.find("{P}"); at != std::string::npos; at = lines.find("{P}"))
            lines.replace(at, 3, tmp.path().string());
        // For the pipe, only the expected prefix up to "Open(" and the final empty-world line are
        // compared; the error text between them is not pinned down.
        if (c.name == "a named pipe") {
            EXPECT_EQ(out.substr(0, lines.size()), lines);
            EXPECT_TRUE(out.ends_with("\nStarting from empty world.\n")) << out;
        } else {
            EXPECT_EQ(out, lines);
        }
        // A world must come back exactly when the case names a treasury, so a wrong choice of
        // empty against loaded fails here before the treasury is read.
        ASSERT_EQ(world.has_value(), c.treasury.has_value());
        if (world) {
            EXPECT_EQ(world->front_data.treasury_balance, *c.treasury);
        }
    }
}

} // namespace
} // namespace quarvane::server
