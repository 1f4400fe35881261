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

} // namespace quarvane
