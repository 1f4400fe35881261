/*
 * Checks OggProto built from a file path: it keeps the file's bytes unchanged, refuses paths that
 * are not regular files with CantOpenFile, and accepts data that is not Vorbis until
 * CreateInstance. There, opening the stream throws CantOpenVorbisStream after printing the
 * decoder's error name on stdout. The fixture gives each test its own temporary directory, and
 * write puts fixture bytes into it.
 */
#include "audio/audio_errors.h"
#include "audio/ogg_proto.h"
#include "ogg_fixtures.h"
#include "tests/common/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace quarvane::test_support;

class OggProtoFiles : public ::testing::Test {
protected:
    quarvane::test::TempDir tmp_;
    // Must stay declared after tmp_, because members are initialised in declaration order and it
    // reads tmp_.path().
    const std::filesystem::path dir_ = tmp_.path();

    std::string write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        const std::filesystem::path path = dir_ / name;
        // The temporary stream closes at the end of this statement, so the file is complete before
        // its path is returned.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path.string();
    }
};

TEST_F(OggProtoFiles, ReadsTheWholeFile) {
    const Fixture& f = tone_fixture(48000, 2, 5000);
    OggProto proto(write("tone.ogg", f.bytes));
    EXPECT_EQ(proto.Contents(), f.bytes);
    auto instance = proto.CreateInstance();
    EXPECT_EQ(mix_to_end(*instance, 48000).frames, f.decoded[0]);
}

TEST_F(OggProtoFiles, WhatIsNoRegularFileCannotBeOpened) {
    const std::filesystem::path fifo = dir_ / "fifo.ogg";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A directory may report an end offset of 2^63 - 1, and a FIFO would block until written to.
    for (const std::string& path : {(dir_ / "missing.ogg").string(), dir_.string(), fifo.string(),
                                    std::string("/dev/null"), std::string("")}) {
        SCOPED_TRACE(path);
        EXPECT_THROW(OggProto{path}, CantOpenFile);
    }
}

TEST_F(OggProtoFiles, ContentsThatAreNotVorbisFailOnlyWhenPlayed) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::string printed;
    };
    const std::string text = "This is not a sound.\n";
    std::vector<std::uint8_t> broken_header = tone_fixture(48000, 1, 5000).bytes;
    // The identification header's packet type byte, just past the first page's 28-byte header.
    broken_header[28] = 0x07;
    for (const Case& c :
         {Case{{text.begin(), text.end()}, "OV_ENOTVORBIS\n"}, Case{broken_header, "OV_ENOTVORBIS\n"}}) {
        const std::string path = write("bad.ogg", c.bytes);
        // The broken bytes are only read here; they are not checked until an instance is made.
        OggProto proto(path); // loads without complaint
        testing::internal::CaptureStdout();
        EXPECT_THROW(proto.CreateInstance(), CantOpenVorbisStream);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
    }
}

} // namespace
