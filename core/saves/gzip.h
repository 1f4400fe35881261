#pragma once

// The gzip container of a save: one member, written at the strongest level with a fixed header, read
// back with a bound on the inflated size.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace quarvane::saves {

class ByteSink;

// Compresses `content` into one gzip member: level 9, header 1F 8B 08 00 00000000 02 FF, a sync-flush
// point (an empty stored block) right before the final block. Output reaches the sink in blocks of
// at most 32768 bytes. The error names the failing step.
std::expected<void, std::string> gzip_write(std::string_view content, ByteSink& sink);

struct InflateError {
    enum class Kind { Io, Format, TooLarge };
    Kind kind = Kind::Format;
    std::string message;
};

// Inflates the one gzip member at the start of the file `fd` (read from its current position in
// blocks of 8192 bytes), checking its trailer. Nothing after the member is read. More than `max_bytes`
// of content fails with TooLarge as soon as the limit is passed.
std::expected<std::string, InflateError> gzip_read_member(int fd, std::size_t max_bytes);

} // namespace quarvane::saves
