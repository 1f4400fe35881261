/*
 * Opens a file without blocking, checks on the descriptor that it is regular, and reads it whole
 * into a string with a cap on how much is read. open_regular_file hands its descriptor to
 * read_file, which wraps it in a Descriptor so that each return path closes it. Failures come back
 * as ReadFileError values, whose message() picks a fixed text or the code's system description.
 */
#include "core/base/read_file.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace quarvane {
namespace {

// Owns one descriptor and closes it on destruction unless release() handed it on; copying is
// deleted so that two owners cannot close the same descriptor.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// A zero error leaves no system error in code, as for NotRegular and TooLarge.
std::unexpected<ReadFileError> failure(ReadFileError::Kind kind, int error = 0, std::size_t limit = 0) {
    return std::unexpected(ReadFileError{kind, std::error_code(error, std::generic_category()), limit});
}

} // namespace

// Open and Read fall through to the system description in code.
std::string ReadFileError::message() const {
    switch (kind) {
    case Kind::NotRegular:
        return "not a regular file";
    case Kind::TooLarge:
        return fmt::format("larger than the limit of {} bytes", limit);
    case Kind::Open:
    case Kind::Read:
        break;
    }
    return code.message();
}

std::expected<int, ReadFileError> open_regular_file(const std::filesystem::path& path) {
    // O_NONBLOCK: opening a named pipe for reading would otherwise wait for a writer.
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) return failure(ReadFileError::Kind::Open, errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return failure(ReadFileError::Kind::Read, errno);
    if (!S_ISREG(st.st_mode)) return failure(ReadFileError::Kind::NotRegular);
    // release() keeps the destructor from closing the descriptor being returned.
    return fd.release();
}

std::expected<std::string, ReadFileError> read_file(const std::filesystem::path& path,
                                                    std::size_t max_bytes) {
    auto opened = open_regular_file(path);
    if (!opened) return std::unexpected(opened.error());
    const Descriptor fd(*opened);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return failure(ReadFileError::Kind::Read, errno);
    // A negative reported size counts as 0.
    const auto size = static_cast<std::uintmax_t>(std::max<off_t>(st.st_size, 0));
    if (size > max_bytes) return failure(ReadFileError::Kind::TooLarge, 0, max_bytes);

    // The size is only a hint (files under /proc report 0, a file may change while it is read): read
    // until the end, but never past one byte beyond the limit.
    std::string text;
    text.reserve(static_cast<std::size_t>(size));
    char buffer[64 * 1024];
    for (;;) {
        const std::size_t left = max_bytes - text.size(); // text.size() <= max_bytes here
        // Once less than a buffer's worth of the limit remains, asks for left + 1 bytes, so that a
        // file exactly at the limit reads to its end while a longer one shows its extra byte: with
        // a limit of 10 and 10 bytes read, 1 byte is requested, and any byte returned makes 11 and
        // fails.
        const ssize_t n = ::read(fd.get(), buffer, left >= sizeof buffer ? sizeof buffer : left + 1);
        if (n < 0) {
            if (errno == EINTR) continue;
            return failure(ReadFileError::Kind::Read, errno);
        }
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
        if (text.size() > max_bytes) return failure(ReadFileError::Kind::TooLarge, 0, max_bytes);
    }
    return text;
}

} // namespace quarvane
