/*
 * Reads an Ogg Vorbis file into memory for its instances to decode. The file is opened through a
 * descriptor that must be a regular file, and that descriptor is wrapped in a FILE that closes
 * itself. The file is sized by seeking to its end and then read whole. FromBytes skips the file
 * and takes the contents as given.
 */
#include "audio/ogg_proto.h"

#include "audio/audio_errors.h"
#include "audio/ogg_instance.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Opens `path` for reading only when it is a regular file: a directory can report an end offset of
// 2^63 - 1, and opening a FIFO would wait for a writer.
File open_regular_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw CantOpenFile{};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw CantOpenFile{};
    }
    // On success the FILE owns the descriptor, so only the failure paths close it by hand.
    std::FILE* f = ::fdopen(fd, "rb");
    if (f == nullptr) {
        ::close(fd);
        throw CantOpenFile{};
    }
    return File(f);
}

} // namespace

OggProto::OggProto(const std::string& path) {
    const File file = open_regular_file(path);
    if (std::fseek(file.get(), 0, SEEK_END) < 0) throw CantSeekFile{};
    // At the end position ftell gives the file's byte count; a negative value means it failed.
    const long size = std::ftell(file.get());
    if (size < 0) throw CantSeekFile{};
    if (std::fseek(file.get(), 0, SEEK_SET) < 0) throw CantSeekFile{};
    // An empty file gives an empty buffer and a zero-length read, which compares equal and
    // succeeds.
    contents_.resize(static_cast<std::size_t>(size));
    if (std::fread(contents_.data(), 1, contents_.size(), file.get()) != contents_.size())
        throw FileReadError{};
}

std::unique_ptr<OggProto> OggProto::FromBytes(std::vector<std::uint8_t> contents) {
    // The default constructor is private, so new is used here, since make_unique cannot reach it.
    std::unique_ptr<OggProto> proto(new OggProto());
    proto->contents_ = std::move(contents);
    return proto;
}

std::unique_ptr<SoundInstance> OggProto::CreateInstance() {
    // The instance keeps this pointer and reads the contents through it, so the prototype must
    // outlive every instance.
    return std::make_unique<OggInstance>(this);
}
