/*
 * Tests for loading a save from a file descriptor. Byte strings reach load_save_file through an
 * in-memory file, which the loader closes. It must tell the gzipped current layout from the bare
 * legacy JSON layout, ignore bytes after the gzip member, and report gzip and JSON failures
 * through one diagnostic form. It caps the inflated size for gzip input and the file size for
 * legacy input. The path-based wrappers add an open error kind and print their failures on
 * standard error.
 */
#include "core/saves/load_save.h"

#include "city_fixture.h"
#include "save_test_util.h"
#include "tests/common/temp_dir.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cerrno>
#include <filesystem>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace quarvane::saves {
namespace {

using testing::gzip_of;
using testing::plain_gzip;

int memfd_with(std::string_view bytes) {
    // memfd_create gives an anonymous in-memory file, so no temporary file is needed. Ownership of
    // the descriptor passes to whoever calls the loader with it.
    const int fd = ::memfd_create("save", MFD_CLOEXEC);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::lseek(fd, 0, SEEK_SET);
    return fd;
}

// Four bytes of a little-endian 32-bit value, as a gzip trailer holds its sizes.
std::string le32(std::uint32_t v) {
    // Least significant byte first: le32(10) is the bytes 0A 00 00 00.
    return {static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff),
            static_cast<char>((v >> 16) & 0xff), static_cast<char>(v >> 24)};
}

std::expected<CurrentSave, SaveLoadError> load_bytes(std::string_view bytes, LoadLimits limits = {}) {
    return load_save_file(memfd_with(bytes), limits);
}

// A legacy-layout save whose control_data holds treasury 77 and camera rotation 1 centred at (2.5,
// 3). Its sim_data holds the seed [9].
constexpr std::string_view kLegacy =
    R"({"control_data":{"zones":[[{"x":1,"y":2},"commercial"]],"player_placed_buildings":[],"camera":{"rotation":1,"center_x_real":2.5,"center_y_real":3},"conduits":{},"treasury_balance":77},"sim_data":{"seed":[9],"sim_placed_buildings":[]}})";

TEST(LoadSave, OutcomeTable) {
    CurrentSave written;
    written.front_data = testing::grown_city(50);
    written.camera = {2, -4.25, 8.0};
    written.game_semantic_version = parse_semver("9.9.9").value();
    const std::string current = gzip_of(written);
    const std::string current_text = VersionedSave::encode_text(written).value();
    const std::string legacy(kLegacy);
    // Drops the opening brace and puts the "savefile_shape_variant" key in front of the legacy
    // object's fields.
    const std::string tagged_legacy = R"({"savefile_shape_variant":"V1_1",)" + legacy.substr(1);
    std::string corrupt = current;
    // A gzip trailer holds the CRC-32 in its first four bytes and the inflated size in its last
    // four. Size - 6 is the CRC's third byte.
    corrupt[corrupt.size() - 6] ^= 0x55; // the CRC no longer matches
    std::string wrong_length = current;
    // Size - 4 is the low byte of the recorded size, so XOR 0x01 changes that size by exactly one.
    wrong_length[wrong_length.size() - 4] ^= 0x01; // the recorded inflated size is one off

    const struct {
        std::string name;
        std::string bytes;
        std::string diagnostic; // empty: loads
        std::int64_t treasury = 0;
    } cases[] = {
        {"written save", current, "", written.front_data.treasury_balance},
        {"written save with bytes after the member", current + "garbage after", "",
         written.front_data.treasury_balance},
        // The file's last four bytes are where a lone member records its inflated size; after other
        // bytes they may claim any size, which must not change what loads.
        {"written save with bytes after it claiming a smaller size", current + "xx" + le32(10), "",
         written.front_data.treasury_balance},
        {"written save with bytes after it claiming a larger size",
         current + "xx" + le32(static_cast<std::uint32_t>(current_text.size() + 100000)), "",
         written.front_data.treasury_balance},
        {"written save with bytes after it claiming the limit", current + "xx" + le32(32u << 20), "",
         written.front_data.treasury_balance},
        {"tagged legacy body in gzip", plain_gzip(tagged_legacy), "", 77},
        {"bare legacy", legacy, "", 77},
        {"bare legacy with a final line break", legacy + "\n", "", 77},
        {"bare legacy then text", legacy + "\n x",
         R"(Json(Error("trailing characters", line: 2, column: 2)))"},
        {"uncompressed current save", current_text,
         R"(Json(Error("missing field `control_data`", line: 1, column: )" +
             std::to_string(current_text.size()) + "))"},
        {"gzipped bare legacy", plain_gzip(legacy), R"(Json(Error("expected value", line: 1, column: 1)))"},
        {"truncated gzip", current.substr(0, current.size() / 2),
         R"(Json(Error("expected value", line: 1, column: 1)))"},
        {"checksum mismatch", corrupt, R"(Json(Error("expected value", line: 1, column: 1)))"},
        {"recorded size mismatch", wrong_length, R"(Json(Error("expected value", line: 1, column: 1)))"},
        {"empty file", "", R"(Json(Error("EOF while parsing a value", line: 1, column: 0)))"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto loaded = load_bytes(c.bytes);
        if (c.diagnostic.empty()) {
            ASSERT_TRUE(loaded.has_value()) << loaded.error().diagnostic();
            EXPECT_EQ(loaded->front_data.treasury_balance, c.treasury);
            continue;
        }
        ASSERT_FALSE(loaded.has_value());
        EXPECT_EQ(loaded.error().diagnostic(), c.diagnostic);
    }
    auto back = load_bytes(current);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->camera, written.camera);
    EXPECT_EQ(back->game_semantic_version, written.game_semantic_version);
    auto legacy_back = load_bytes(legacy);
    // Legacy saves take their camera from control_data and their seed from sim_data.
    EXPECT_EQ(legacy_back->camera, (CameraInfo{1, 2.5, 3.0}));
    EXPECT_EQ(legacy_back->front_data.seed, std::vector<std::uint8_t>{9});
}

TEST(LoadSave, ClosesTheFileOnce) {
    for (std::string_view bytes : {std::string_view(kLegacy), std::string_view("nonsense")}) {
        const int fd = memfd_with(bytes);
        (void)load_save_file(fd);
        // Resetting errno first means a stale EBADF cannot make the check pass.
        errno = 0;
        // F_GETFD fails with EBADF once the descriptor is closed, which shows the loader closes it
        // after a successful load and after a failed one.
        EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
        EXPECT_EQ(errno, EBADF);
    }
}

TEST(LoadSave, InflatedSizeLimit) {
    // 1 GiB of spaces in one gzip member: a few megabytes on disk.
    z_stream z{};
    // windowBits of 15 + 16 makes zlib write a gzip wrapper around the deflate stream.
    ASSERT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
    const std::string block(1 << 20, ' ');
    std::string bomb;
    std::string out(1 << 16, '\0');
    // 1024 blocks of 1 MiB make 1 GiB. Only the last block uses Z_FINISH, which closes the member.
    for (int i = 0; i < 1024; ++i) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(block.data()));
        z.avail_in = static_cast<uInt>(block.size());
        do {
            z.next_out = reinterpret_cast<Bytef*>(out.data());
            z.avail_out = static_cast<uInt>(out.size());
            deflate(&z, i == 1023 ? Z_FINISH : Z_NO_FLUSH);
            bomb.append(out.data(), out.size() - z.avail_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    ASSERT_LT(bomb.size(), 8u << 20);
    auto loaded = load_bytes(bomb);
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(
        loaded.error().diagnostic(),
        R"(Json(Error("the save inflates to more than the limit of 33554432 bytes", line: 0, column: 0)))");

    // A smaller limit applies the same way, to the legacy layout's file size too.
    auto small = load_bytes(plain_gzip(std::string(5000, ' ')), LoadLimits{4096});
    EXPECT_EQ(small.error().diagnostic(),
              R"(Json(Error("the save inflates to more than the limit of 4096 bytes", line: 0, column: 0)))");
    // For bare legacy input the same limit bounds the file's size, with its own "larger than"
    // message.
    auto large_legacy = load_bytes(std::string(kLegacy) + std::string(5000, ' '), LoadLimits{4096});
    EXPECT_EQ(large_legacy.error().diagnostic(),
              R"(Json(Error("the save is larger than the limit of 4096 bytes", line: 0, column: 0)))");
}

TEST(LoadSave, ByPathReportsOnStandardError) {
    const test::TempDir tmp;
    const std::filesystem::path dir = tmp.path();
    const std::string missing = (dir / "missing.json.gz").string();
    ::testing::internal::CaptureStderr();
    auto loaded = load_savefile_by_path(missing);
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error().kind, SaveLoadError::Kind::Open);
    // Code 2 is the errno for a missing file, so the Open kind carries the operating system's
    // error.
    EXPECT_TRUE(loaded.error().diagnostic().starts_with("Open(Os { code: 2, kind: NotFound, message: "));
    // The stderr line repeats the path and the same diagnostic text that the error returns.
    EXPECT_EQ(err, "Cannot open savefile to load. File path: '" + missing +
                       "', error: " + loaded.error().diagnostic() + "\n");

    // A directory in place of a save is refused when it is opened.
    auto directory = open_and_load_save(dir);
    ASSERT_FALSE(directory.has_value());
    EXPECT_EQ(directory.error().kind, SaveLoadError::Kind::Open);

    std::filesystem::create_directories(dir / "buildings");
    {
        // The inner scope keeps this descriptor's open, write and close together.
        const int fd =
            ::open((dir / "buildings" / "starter-level.json").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_EQ(::write(fd, kLegacy.data(), kLegacy.size()), static_cast<ssize_t>(kLegacy.size()));
        ::close(fd);
    }
    // The starter level is read from buildings/starter-level.json under the given directory.
    auto starter = load_starter_level(dir.string());
    ASSERT_TRUE(starter.has_value());
    EXPECT_EQ(starter->front_data.treasury_balance, 77);
    ::testing::internal::CaptureStderr();
    auto no_starter = load_starter_level((dir / "nowhere").string());
    const std::string starter_err = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(no_starter.has_value());
    // On failure the stderr line names the full starter path and the diagnostic.
    EXPECT_EQ(starter_err, "Failed to load starter level from " + (dir / "nowhere").string() +
                               "/buildings/starter-level.json because of error " +
                               no_starter.error().diagnostic() + "\n");
}

} // namespace
} // namespace quarvane::saves
