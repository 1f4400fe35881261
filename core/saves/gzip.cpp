#include "core/saves/gzip.h"

#include "core/saves/versioned_save.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace quarvane::saves {
namespace {

constexpr std::size_t kCompressedBlock = 32768;
constexpr std::size_t kReadBlock = 65536;
// Input handed to deflate per call, so that output leaves in bounded blocks.
constexpr std::size_t kInputSlice = 8192;

// The most a deflate stream inflates to per byte of itself.
constexpr std::uint64_t kMaxInflateRatio = 1032;

// The inflated size the gzip trailer of a regular file records (its ISIZE: the size modulo 2^32), when
// it could be true of this file and is within the limit; otherwise 0. Only a hint for sizing the
// content, read without moving the file's offset: a file with bytes after its member, or one that
// lies, costs at most the regrowth it would have cost without the hint.
std::size_t inflated_size_hint(int fd, std::size_t max_bytes) {
    struct stat st {};
    constexpr off_t kSmallestMember = 18; // a 10-byte header, an empty block and the 8-byte trailer
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < kSmallestMember) return 0;
    std::array<unsigned char, 4> isize{};
    if (::pread(fd, isize.data(), isize.size(), st.st_size - 4) != static_cast<ssize_t>(isize.size()))
        return 0;
    const std::uint64_t size = std::uint64_t{isize[0]} | std::uint64_t{isize[1]} << 8 |
                               std::uint64_t{isize[2]} << 16 | std::uint64_t{isize[3]} << 24;
    if (size > max_bytes || size > static_cast<std::uint64_t>(st.st_size) * kMaxInflateRatio) return 0;
    return static_cast<std::size_t>(size);
}

} // namespace

std::expected<void, std::string> gzip_write(std::string_view content, ByteSink& sink) {
    z_stream z{};
    // 15 window bits plus 16: a gzip wrapper instead of zlib's.
    if (deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return std::unexpected(std::string("the compressor could not be set up"));
    gz_header header{};
    header.os = 255;
    if (deflateSetHeader(&z, &header) != Z_OK) {
        deflateEnd(&z);
        return std::unexpected(std::string("the compressor could not be set up"));
    }
    std::array<unsigned char, kCompressedBlock> out;
    std::expected<void, std::string> result;
    // Runs deflate with `flush` until it has consumed the input it was given and, for the flushes,
    // produced everything due.
    const auto pump = [&](int flush) -> bool {
        for (;;) {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            const int rc = deflate(&z, flush);
            if (rc == Z_STREAM_ERROR) {
                result = std::unexpected(std::string("the compressor failed"));
                return false;
            }
            const std::size_t produced = out.size() - z.avail_out;
            if (produced > 0) {
                auto written = sink.write({reinterpret_cast<const char*>(out.data()), produced});
                if (!written) {
                    result = std::unexpected(written.error().message());
                    return false;
                }
            }
            if (flush == Z_FINISH) {
                if (rc == Z_STREAM_END) return true;
            } else if (z.avail_out != 0 && z.avail_in == 0) {
                return true;
            }
        }
    };
    bool ok = true;
    std::size_t offset = 0;
    while (ok && offset < content.size()) {
        const std::size_t n = std::min(kInputSlice, content.size() - offset);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data() + offset));
        z.avail_in = static_cast<uInt>(n);
        ok = pump(Z_NO_FLUSH);
        offset += n;
    }
    ok = ok && pump(Z_SYNC_FLUSH) && pump(Z_FINISH);
    deflateEnd(&z);
    return result;
}

namespace {

// Lengthens `content` to `size` without clearing the new bytes: inflate writes them before anyone
// reads them, and whatever it does not write is cut off before the content is returned. The callback
// returns the size asked for, not the one it is given: GCC 12's library passes the grown capacity.
void grow_uninitialized(std::string& content, std::size_t size) {
    content.resize_and_overwrite(size, [size](char*, std::size_t) { return size; });
}

} // namespace

std::expected<std::string, InflateError> gzip_read_member(int fd, std::size_t max_bytes) {
    z_stream z{};
    if (inflateInit2(&z, 15 + 16) != Z_OK)
        return std::unexpected(
            InflateError{InflateError::Kind::Format, "the decompressor could not be set up"});
    std::string content;
    // Room for the whole content at once when the trailer tells its size, plus the byte that shows the
    // member ends there: no regrowth copies what was inflated.
    if (const std::size_t hint = inflated_size_hint(fd, max_bytes); hint > 0)
        grow_uninitialized(content, hint + 1);
    const auto in = std::make_unique<std::array<unsigned char, kReadBlock>>();
    std::size_t filled = 0;
    const auto fail = [&](InflateError::Kind kind, std::string message) {
        inflateEnd(&z);
        return std::unexpected(InflateError{kind, std::move(message)});
    };
    for (;;) {
        if (z.avail_in == 0) {
            const ssize_t n = ::read(fd, in->data(), in->size());
            if (n < 0) {
                if (errno == EINTR) continue;
                return fail(InflateError::Kind::Io, std::strerror(errno));
            }
            if (n == 0) return fail(InflateError::Kind::Format, "the gzip member ends early");
            z.next_in = in->data();
            z.avail_in = static_cast<uInt>(n);
        }
        // Inflates straight into the content's spare room, which grows geometrically up to the limit
        // (plus one byte, to see the limit passed).
        do {
            if (filled == content.size()) {
                const std::size_t room =
                    std::min(max_bytes + 1, std::max<std::size_t>(kReadBlock * 8, content.size() * 2));
                if (room == content.size())
                    return fail(
                        InflateError::Kind::TooLarge,
                        fmt::format("the save inflates to more than the limit of {} bytes", max_bytes));
                grow_uninitialized(content, room);
            }
            const std::size_t room = std::min<std::size_t>(content.size() - filled, 1u << 30);
            z.next_out = reinterpret_cast<Bytef*>(content.data() + filled);
            z.avail_out = static_cast<uInt>(room);
            const int rc = inflate(&z, Z_NO_FLUSH);
            filled += room - z.avail_out;
            if (filled > max_bytes)
                return fail(InflateError::Kind::TooLarge,
                            fmt::format("the save inflates to more than the limit of {} bytes", max_bytes));
            if (rc == Z_STREAM_END) {
                inflateEnd(&z);
                content.resize(filled);
                return content;
            }
            if (rc != Z_OK && rc != Z_BUF_ERROR)
                return fail(InflateError::Kind::Format,
                            z.msg != nullptr ? z.msg : "the gzip member is damaged");
        } while (z.avail_out == 0);
    }
}

} // namespace quarvane::saves
