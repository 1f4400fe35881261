/*
 * Writes a save file whole, and runs the thread that takes save requests. write_save_file creates
 * a uniquely named file beside the target and lets VersionedSave::write_json feed it through a
 * FileSink that gathers small writes. It then flushes, fsyncs, closes and renames the file over
 * the target and syncs the directory; any failure removes the temporary file instead.
 * save_writer_thread handles one request at a time in arrival order, and only after a write
 * succeeds does it record the recent save, report it and unlink the retired autosaves.
 */
#include "core/saves/write_save.h"

#include "core/base/json/error.h"
#include "core/base/json/writer.h"
#include "core/base/log_line.h"
#include "core/base/os_error.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <random>

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

namespace quarvane::saves {
namespace {

// A new file beside `path` that no other writer uses; -1 when none can be made.
int create_beside(const std::string& path, std::string& temporary) {
    // The process id, a counter shared by all threads and a per-thread random number keep names
    // apart; O_EXCL turns a name that is already taken into EEXIST, which is retried with a fresh
    // name up to 16 times.
    static std::atomic<unsigned> counter{0};
    thread_local std::mt19937 rng{std::random_device{}()};
    for (int attempt = 0; attempt < 16; ++attempt) {
        temporary = fmt::format("{}.tmp-{}-{}-{:08x}", path, getpid(), counter.fetch_add(1), rng());
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // Any other open error ends the search at once, leaving errno for the caller's
        // last_os_error; after 16 collisions errno still holds EEXIST.
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// The file side of the writer: 8192 bytes gathered before each write to the file.
class FileSink final : public ByteSink {
public:
    explicit FileSink(int fd) : fd_(fd) { buffer_.reserve(kBlock); }

    std::expected<void, std::error_code> write(std::string_view bytes) override {
        // Example: with 8000 bytes buffered, 100 more give 8100 and are only buffered. 200 more
        // reach 8200, so the 8000 are written and the 200 start a new buffer. 10000 bytes go
        // straight to the file after the flush. The buffer therefore stays under 8192 bytes
        // between calls.
        if (buffer_.size() + bytes.size() < kBlock) {
            buffer_.append(bytes);
            return {};
        }
        if (auto ok = flush(); !ok) return ok;
        if (bytes.size() >= kBlock) {
            written_ += bytes.size();
            return write_all(bytes);
        }
        buffer_.append(bytes);
        return {};
    }

    // write_save_file calls this once after write_json succeeds, to write the last partial block;
    // the buffer is emptied whatever the outcome.
    std::expected<void, std::error_code> flush() {
        const std::string_view pending = buffer_;
        written_ += pending.size();
        auto ok = write_all(pending);
        buffer_.clear();
        return ok;
    }

    std::size_t written() const { return written_; }

private:
    static constexpr std::size_t kBlock = 8192;

    std::expected<void, std::error_code> write_all(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                return std::unexpected(last_os_error());
            }
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return {};
    }

    int fd_;
    std::string buffer_;
    std::size_t written_ = 0;
};

// Syncs the directory so that the rename is on disk too. The save is already in place, so failures
// here are ignored. A bare file name has an empty parent, and the current directory is used.
void sync_directory_of(const std::string& path) {
    const std::filesystem::path dir = std::filesystem::path(path).parent_path();
    const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

std::string format_seconds(double seconds) {
    std::string out;
    json::append_float_form(out, seconds, -400, 400, false);
    // A trailing ".0" is cut, so 2.0 prints as 2; the size check leaves at least one character
    // before it.
    if (out.size() > 2 && out.ends_with(".0")) out.resize(out.size() - 2);
    return out;
}

std::expected<void, std::string> write_save_file(const std::string& path, const CurrentSave& save) {
    const auto start = std::chrono::steady_clock::now();
    std::string temporary;
    const int fd = create_beside(path, temporary);
    // No file was created, so there is nothing to remove. The cause is read before printing so
    // that printing cannot replace errno, and only the returned text carries it.
    if (fd < 0) {
        const std::string cause = last_os_error().message();
        std::string line = fmt::format("Can't open save file ('{}') for writing", path);
        print_out("{}", line);
        return std::unexpected(fmt::format("{}: {}", line, cause));
    }
    FileSink sink(fd);
    std::expected<void, std::string> result = VersionedSave::write_json(save, sink);
    if (result) {
        if (auto flushed = sink.flush(); !flushed) result = std::unexpected(flushed.error().message());
    }
    // The contents reach disk before the rename, so the target never names a half-written file.
    // close runs even after a failure, but only the first error is kept.
    if (result && ::fsync(fd) != 0) result = std::unexpected(last_os_error().message());
    if (::close(fd) != 0 && result) result = std::unexpected(last_os_error().message());
    if (result && ::rename(temporary.c_str(), path.c_str()) != 0)
        result = std::unexpected(last_os_error().message());
    // Every failure after the open, a failed rename included, removes the temporary file and
    // returns the printed line.
    if (!result) {
        ::unlink(temporary.c_str());
        std::string line = fmt::format("Error while writing save file JSON: '{}'", result.error());
        print_out("{}", line);
        return std::unexpected(std::move(line));
    }
    sync_directory_of(path);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    print_out("Wrote savefile ({} bytes) in {} seconds", sink.written(), format_seconds(elapsed.count()));
    return {};
}

void save_writer_thread(Receiver<SaveRequest> requests, std::optional<Sender<SaveFailure>> failures,
                        std::optional<Sender<SaveWritten>> written_saves) {
    while (std::optional<SaveRequest> request = requests.recv()) {
        auto written = write_save_file(request->path, request->save);
        if (written) {
            if (request->record) {
                write_most_recent_save(request->record->save_dir, request->record->name);
                if (written_saves)
                    (void)written_saves->send(SaveWritten{request->path, request->record->name});
            }
            // Each retired file is unlinked on its own, so one failure is printed and the
            // remaining files are still tried.
            for (const std::string& retired : request->delete_after_write) {
                print_out("Deleting autosave file at path {}", json::msg::debug_quoted(retired));
                if (::unlink(retired.c_str()) != 0)
                    print_err("Failed to delete autosave file at path {}: {}",
                              json::msg::debug_quoted(retired), os_error_debug(last_os_error()));
            }
        } else if (failures) {
            // A game that has gone no longer shows anything; the line above is all there is then.
            (void)failures->send(SaveFailure{std::move(request->path), std::move(written.error())});
        }
    }
}

} // namespace quarvane::saves
