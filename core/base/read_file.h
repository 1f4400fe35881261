#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

namespace quarvane {

// Why a file could not be read whole.
struct ReadFileError {
    enum class Kind {
        Open,       // the file could not be opened (code says why)
        NotRegular, // a directory, a named pipe, a device or a socket
        TooLarge,   // more bytes than the caller allows (limit)
        Read,       // a read failed part way (code says why)
    };
    Kind kind = Kind::Open;
    std::error_code code;
    std::size_t limit = 0;

    // The text for a diagnostic line: the system's description, "not a regular file" or
    // "larger than the limit of N bytes".
    std::string message() const;
};

// Opens a regular file for reading, following symbolic links, and returns its descriptor, which the
// caller closes. Opening never blocks: a named pipe, a device, a directory or a socket is refused as
// NotRegular before anything is read from it.
std::expected<int, ReadFileError> open_regular_file(const std::filesystem::path& path);

// Reads the whole of a regular file, following symbolic links, when it holds at most `max_bytes`.
// Opening never blocks (a named pipe is refused at once, with no writer needed), the file's kind is
// checked on the open descriptor, and no more than max_bytes + 1 bytes are ever read, so neither a
// device such as /dev/zero nor a file that grows while it is read can make the result unbounded.
std::expected<std::string, ReadFileError> read_file(const std::filesystem::path& path, std::size_t max_bytes);

} // namespace quarvane
