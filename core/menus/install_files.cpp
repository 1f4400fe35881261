/*
 * Reads the version and distributor files from the program's directory. Each read is capped at
 * kMaxInstallFileBytes, and the text is trimmed of surrounding whitespace before it is parsed or
 * compared. Read and parse failures come back as values inside the result types.
 */
#include "core/menus/install_files.h"

#include <cstdio>

#include <fmt/format.h>

#include "core/base/json/error.h"
#include "core/base/log_line.h"
#include "core/base/utf8.h"

namespace quarvane {

namespace {

std::string_view trim(std::string_view s) {
    constexpr std::string_view space = " \t\n\r\v\f";
    const auto first = s.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    // first found a non-space, so find_last_not_of cannot be npos; " 1.2.0\n" gives first 1 and
    // last 5, hence "1.2.0".
    return s.substr(first, s.find_last_not_of(space) - first + 1);
}

} // namespace

std::string LocalVersionError::debug() const {
    // The variant holds only these two alternatives, so anything that is not Io is SemVer.
    if (const auto* io = std::get_if<ReadFileError>(&error))
        return "Io(" + json::msg::debug_quoted(io->message()) + ")";
    return "SemVer(" + json::msg::debug_quoted(std::get<SemVerError>(error).text()) + ")";
}

std::string beside_program(std::string_view base_dir, std::string_view file) {
    std::string path(base_dir);
    // An empty base_dir gets no slash and yields the bare file name; "dir" and "dir/" both give
    // "dir/version.txt".
    if (!path.empty() && path.back() != '/') path += '/';
    path += file;
    return path;
}

std::expected<SemVer, LocalVersionError> load_local_version(std::string_view base_dir) {
    const std::string path = beside_program(base_dir, "version.txt");
    print_out("Attempting to load version from {}", path);
    auto text = read_file(path, kMaxInstallFileBytes);
    if (!text) return std::unexpected(LocalVersionError{text.error()});
    auto version = parse_semver(trim(*text));
    if (!version) return std::unexpected(LocalVersionError{version.error()});
    return std::move(*version);
}

DistributorRead load_distributor(std::string_view base_dir) {
    const std::string path = beside_program(base_dir, "distributor.txt");
    print_out("Attempting to load distributor from {}", path);
    auto text = read_file(path, kMaxInstallFileBytes);
    if (!text) return text.error();
    const std::string_view word = trim(*text);
    if (word == "steam") return Distributor::Steam;
    if (word == "itch.io") return Distributor::Itch;
    if (word == kOwnStoreDistributor) return Distributor::OwnStore;
    // Any other text, an empty file included, comes back as UnknownDistributor rather than as an
    // error.
    return UnknownDistributor{utf8_lossy(word)};
}

} // namespace quarvane
