#pragma once

#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>

#include <sys/types.h>

namespace quarvane {

// Writes `contents` to `path` whole: into a new temporary file in the same directory, flushed to
// disk, then renamed over `path`. Readers see either the previous file or the complete new one,
// never a truncated one; on failure the temporary file is removed and the previous file is left as
// it was. The new file gets `mode` less the process's umask.
std::expected<void, std::error_code> write_file_atomically(const std::filesystem::path& path,
                                                           std::string_view contents, mode_t mode = 0666);

// Copies the file `from` to `to` whole, the way write_file_atomically writes: `to` is either as it was
// or a complete copy. Links at `from` are followed; at `to` the link itself is replaced.
std::expected<void, std::error_code> copy_file_atomically(const std::filesystem::path& from,
                                                          const std::filesystem::path& to);

// Where to write `path` whole so that symbolic links stay links: the file at the end of the chain of
// links, when that is a regular file or nothing yet (a missing file is created there), so the rename
// replaces the file behind the links. A path that is no link is its own answer, and so is a link that
// ends at a directory, a device or a pipe: writing replaces that link rather than write into /dev or
// wherever it points. More than 40 links in a row fail with ELOOP.
std::expected<std::filesystem::path, std::error_code> write_target_of(const std::filesystem::path& path);

} // namespace quarvane
