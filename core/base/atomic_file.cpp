/*
 * Implements whole-file writes on POSIX. create_temporary opens a fresh file beside the target
 * with O_EXCL, and the caller fills it. commit_temporary then fsyncs it, closes it, renames it
 * over the target and syncs the directory. Both public writers take that path, and each failure
 * unlinks the temporary file before returning errno as a system error_code. write_target_of
 * follows a chain of symbolic links to the path those writers should be given.
 */
#include "core/base/atomic_file.h"

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <random>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

namespace quarvane {
namespace {

// Reads errno as it is at the call, so callers capture it before close or unlink can overwrite it.
std::error_code last_error() {
    return {errno, std::system_category()};
}

// Creates a temporary file beside `path` that no other writer can be using.
int create_temporary(const std::filesystem::path& path, mode_t mode, std::filesystem::path& temporary) {
    static std::atomic<unsigned> counter{0};
    thread_local std::mt19937 rng{std::random_device{}()};
    for (int attempt = 0; attempt < 16; ++attempt) {
        temporary = path;
        // The name joins the process id, a counter shared by all threads and a random word, e.g.
        // path.tmp-4242-7-0000beef for pid 4242 on the process's eighth call; {:08x} pads the word
        // to eight hex digits.
        temporary += fmt::format(".tmp-{}-{}-{:08x}", getpid(), counter.fetch_add(1), rng());
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        // With O_EXCL a taken name fails with EEXIST, and only that error tries another name; any
        // other failure returns -1 with errno set.
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    // After 16 taken names errno is still EEXIST, which the caller reports.
    return -1;
}

bool write_all(int fd, std::string_view contents) {
    while (!contents.empty()) {
        const ssize_t n = ::write(fd, contents.data(), contents.size());
        // A signal that interrupts the call before anything was written retries it; a short write
        // trims what went out and loops.
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        contents.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Makes the rename itself durable; a directory that can't be opened or synced is not an error of
// the write.
void sync_directory(const std::filesystem::path& dir) {
    // A bare file name has an empty parent path, so the current directory is synced instead.
    const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Flushes the open temporary file to disk, closes it and renames it over `path`; on any failure the
// temporary file is removed and `path` is left as it was.
std::expected<void, std::error_code> commit_temporary(int fd, const std::filesystem::path& temporary,
                                                      const std::filesystem::path& path) {
    const auto abandon = [&](std::error_code error) -> std::expected<void, std::error_code> {
        ::unlink(temporary.c_str());
        return std::unexpected(error);
    };
    if (::fsync(fd) != 0) {
        // Captured before close, which may change errno; the descriptor is closed whether or not
        // fsync succeeded.
        const std::error_code error = last_error();
        ::close(fd);
        return abandon(error);
    }
    // close can report a deferred write error, so it is checked before the rename makes the file
    // visible.
    if (::close(fd) != 0) return abandon(last_error());
    if (::rename(temporary.c_str(), path.c_str()) != 0) return abandon(last_error());
    // Runs only after a successful rename, and its outcome does not change the result.
    sync_directory(path.parent_path());
    return {};
}

} // namespace

std::expected<void, std::error_code> write_file_atomically(const std::filesystem::path& path,
                                                           std::string_view contents, mode_t mode) {
    std::filesystem::path temporary;
    const int fd = create_temporary(path, mode, temporary);
    if (fd < 0) return std::unexpected(last_error());
    if (!write_all(fd, contents)) {
        const std::error_code error = last_error();
        ::close(fd);
        ::unlink(temporary.c_str());
        return std::unexpected(error);
    }
    return commit_temporary(fd, temporary, path);
}

std::expected<void, std::error_code> copy_file_atomically(const std::filesystem::path& from,
                                                          const std::filesystem::path& to) {
    std::filesystem::path temporary;
    const int created = create_temporary(to, 0666, temporary);
    if (created < 0) return std::unexpected(last_error());
    ::close(created);
    std::error_code ec;
    std::filesystem::copy_file(from, temporary, std::filesystem::copy_options::overwrite_existing, ec);
    // The copy is reopened only so that commit_temporary has a descriptor to fsync and close.
    const int fd = ec ? -1 : ::open(temporary.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        // When copy_file failed, ec already holds its error; otherwise the error is the open's
        // errno.
        if (!ec) ec = last_error();
        ::unlink(temporary.c_str());
        return std::unexpected(ec);
    }
    return commit_temporary(fd, temporary, to);
}

std::expected<std::filesystem::path, std::error_code> write_target_of(const std::filesystem::path& path) {
    constexpr int kMaxLinks = 40;
    std::filesystem::path current = path;
    // hops 0 to 40 give 41 looks: a chain of 40 links ending at a file returns that file, and a
    // chain of 41 falls out of the loop with ELOOP.
    for (int hops = 0; hops <= kMaxLinks; ++hops) {
        std::error_code ec;
        // symlink_status does not follow the link, so each step sees the link itself; a missing
        // file reads as not_found and other lookup failures as none.
        const std::filesystem::file_status status = std::filesystem::symlink_status(current, ec);
        if (status.type() != std::filesystem::file_type::symlink) {
            // A path that is not a link comes back unchanged, whatever its type.
            if (hops == 0) return path;
            switch (status.type()) {
            case std::filesystem::file_type::regular:
            case std::filesystem::file_type::not_found:
                return current;
            case std::filesystem::file_type::none:
                // The end of the chain can't be looked at: writing there fails and says why.
                return current;
            // Directories, devices, pipes and sockets at the end of the chain: the original path
            // is returned, so the rename replaces the first link itself.
            default:
                return path;
            }
        }
        std::filesystem::path target = std::filesystem::read_symlink(current, ec);
        if (ec) return std::unexpected(ec);
        // A relative target is taken from the link's own directory, e.g. a link a/b pointing to
        // ../c gives a/../c.
        current = target.is_absolute() ? target : current.parent_path() / target;
    }
    return std::unexpected(std::error_code(ELOOP, std::system_category()));
}

} // namespace quarvane
