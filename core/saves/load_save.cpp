/*
 * Loads a save file into the current save form: it opens only regular files, first tries the
 * content as one gzip member holding JSON, and otherwise rewinds and reads the raw bytes as legacy
 * V1_1 JSON. JSON is first tried with a streaming reader that accepts only the exact shape the
 * game writes; any deviation reparses the whole text with the buffered deserializer, whose error
 * is the one reported. Failures are packed into SaveLoadError, and the two convenience loaders
 * print its diagnostic on standard error.
 */
#include "core/saves/load_save.h"

#include "core/base/log_line.h"
#include "core/base/os_error.h"
#include "core/saves/gzip.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarvane::saves {
namespace {

// Closes a non-negative descriptor once on destruction; copying is deleted so that no second close
// can happen.
class OwnedFd {
public:
    explicit OwnedFd(int fd) : fd_(fd) {}
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
    ~OwnedFd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

// The whole rest of the file, at most `max_bytes` of it.
std::expected<std::string, json::Error> read_bounded(int fd, std::size_t max_bytes) {
    std::string text;
    char block[8192];
    for (;;) {
        const ssize_t n = ::read(fd, block, sizeof block);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Line and column 0 mark an error with no position in the text.
            return std::unexpected(json::Error{last_os_error().message(), 0, 0});
        }
        if (n == 0) return text;
        if (static_cast<std::size_t>(n) > max_bytes - text.size())
            return std::unexpected(
                json::Error{fmt::format("the save is larger than the limit of {} bytes", max_bytes), 0, 0});
        text.append(block, static_cast<std::size_t>(n));
    }
}

} // namespace

// Debug-style text such as Open(...) or Json(Error("...", line: 3, column: 7)); a kind not handled
// yields an empty string.
std::string SaveLoadError::diagnostic() const {
    switch (kind) {
    case Kind::Json:
        return fmt::format("Json(Error({}, line: {}, column: {}))", json::msg::debug_quoted(json.message),
                           json.line, json.column);
    case Kind::Seek:
    case Kind::Open:
        return fmt::format("{}({})", kind == Kind::Seek ? "Seek" : "Open", os_error_debug(os));
    }
    return {};
}

// The first key must be "savefile_shape_variant" with tag V1_2; the four known keys may then
// follow in any order, each at most once. front_data and camera are required; the other two keep
// their defaults when absent.
std::optional<VersionedSave> read_written_form(std::string_view text) {
    json::Reader r(text);
    r.set_strict_skip(true);
    auto body = std::make_unique<V1_2>();
    bool seen[4] = {false, false, false, false};
    const bool ok = json::detail::stream_map(r, "internally tagged enum VersionedSave", [&] {
        bool first = true;
        // next_key returns 1 when a key follows, 0 at the object's end and a negative value on an
        // error, as the loop below reads it.
        if (r.next_key(first) != 1) return false;
        std::string_view key;
        if (!r.parse_key(key) || key != "savefile_shape_variant" || !r.parse_object_colon()) return false;
        std::string_view tag;
        if (!json::detail::stream_identifier(r, tag) || tag != "V1_2") return false;
        for (;;) {
            const int more = r.next_key(first);
            if (more < 0) return false;
            if (more == 0) break;
            if (!r.parse_key(key)) return false;
            int index = -1;
            if (key == "game_semantic_version") index = 0;
            if (key == "front_data") index = 1;
            if (key == "camera") index = 2;
            if (key == "sim_state") index = 3;
            // Anything unusual (a repeated or unknown key) is left to the buffered reader.
            if (index < 0 || seen[index] || !r.parse_object_colon()) return false;
            seen[index] = true;
            bool read = false;
            switch (index) {
            case 0:
                read = json::Codec<std::optional<SemVer>>::decode(r, body->game_semantic_version);
                break;
            case 1:
                read = json::Codec<FrontData>::decode(r, body->front_data);
                break;
            case 2:
                read = json::Codec<CameraInfo>::decode(r, body->camera);
                break;
            default:
                // As the buffered reader takes it: null stands for no state.
                read = json::Codec<std::optional<sim::SimSavedState>>::decode(r, body->sim_state);
                break;
            }
            if (!read) return false;
        }
        return seen[1] && seen[2];
    });
    // Text left after the object also sends the parse to the buffered reader.
    if (!ok || !r.end()) return std::nullopt;
    VersionedSave save;
    save.body = std::move(body);
    return save;
}

std::expected<VersionedSave, json::Error> read_versioned_save_json(std::string_view text) {
    if (auto fast = read_written_form(text)) return std::move(*fast);
    return read_versioned_save_json_buffered(text);
}

std::expected<VersionedSave, json::Error> read_versioned_save_json_buffered(std::string_view text) {
    json::Reader r(text);
    auto save = VersionedSave::deserialize(r);
    if (!save) return save;
    if (!r.end()) return std::unexpected(r.take_error());
    return save;
}

std::expected<std::unique_ptr<V1_1>, json::Error> read_legacy_v1_1_json(std::string_view text) {
    json::Reader r(text);
    auto body = std::make_unique<V1_1>();
    if (!json::Codec<V1_1>::decode(r, *body) || !r.end()) return std::unexpected(r.take_error());
    return body;
}

// Takes ownership of `raw_fd`, closed on every return. An Io or Format gzip failure, or gzip
// content whose JSON does not parse, falls through to the legacy attempt, whose error is then the
// one returned.
std::expected<CurrentSave, SaveLoadError> load_save_file(int raw_fd, LoadLimits limits) {
    OwnedFd fd(raw_fd);
    {
        auto content = gzip_read_member(fd.get(), limits.max_json_bytes);
        if (content) {
            auto save = read_versioned_save_json(*content);
            if (save) return VersionedSave::into_current(std::move(*save));
        } else if (content.error().kind == InflateError::Kind::TooLarge) {
            // Not a legacy file either: a legacy attempt would only report the gzip bytes.
            return std::unexpected(SaveLoadError::of_json(json::Error{content.error().message, 0, 0}));
        }
    }
    // The gzip attempt has moved the offset; lseek must report 0 for the raw read to start at the
    // first byte.
    if (::lseek(fd.get(), 0, SEEK_SET) != 0)
        return std::unexpected(SaveLoadError::of_os(SaveLoadError::Kind::Seek, last_os_error()));
    auto text = read_bounded(fd.get(), limits.max_json_bytes);
    if (!text) return std::unexpected(SaveLoadError::of_json(std::move(text.error())));
    auto body = read_legacy_v1_1_json(*text);
    if (!body) return std::unexpected(SaveLoadError::of_json(std::move(body.error())));
    VersionedSave save;
    save.body = std::move(*body);
    return VersionedSave::into_current(std::move(save));
}

std::expected<CurrentSave, SaveLoadError> open_and_load_save(const std::filesystem::path& path,
                                                             LoadLimits limits) {
    // Non-blocking, so that a named pipe without a writer is refused rather than waited for.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::unexpected(SaveLoadError::of_os(SaveLoadError::Kind::Open, last_os_error()));
    struct stat st {};
    // If fstat fails, `st` stays zeroed, so the error is EINVAL; a directory gives EISDIR.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int code = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        return std::unexpected(
            SaveLoadError::of_os(SaveLoadError::Kind::Open, {code, std::system_category()}));
    }
    // The descriptor now belongs to load_save_file.
    return load_save_file(fd, limits);
}

std::expected<CurrentSave, SaveLoadError> load_savefile_by_path(std::string_view path) {
    auto save = open_and_load_save(std::filesystem::path(std::string(path)));
    if (!save)
        print_err("Cannot open savefile to load. File path: '{}', error: {}", path,
                  save.error().diagnostic());
    return save;
}

// Joined like join_dir, and loaded with the default limits.
std::expected<CurrentSave, SaveLoadError> load_starter_level(std::string_view base_dir) {
    std::string path(base_dir);
    if (!path.empty() && path.back() != '/') path += '/';
    path += "buildings/starter-level.json";
    auto save = open_and_load_save(path);
    if (!save)
        print_err("Failed to load starter level from {} because of error {}", path,
                  save.error().diagnostic());
    return save;
}

} // namespace quarvane::saves
