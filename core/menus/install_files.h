#pragma once

// The two small files beside the program: version.txt (the program's own semantic version, which also
// stamps every save) and distributor.txt (the store this copy came from). Surrounding whitespace is
// ignored in both.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "core/base/read_file.h"
#include "core/base/semver.h"

namespace quarvane {

// Either file is a word or a version: anything larger is not one of ours and is refused unread.
inline constexpr std::size_t kMaxInstallFileBytes = 4096;

// The stores a copy can come from, by the exact, case-sensitive trimmed text of distributor.txt.
enum class Distributor {
    Steam,    // "steam"
    Itch,     // "itch.io"
    OwnStore, // kOwnStoreDistributor
};
inline constexpr std::string_view kOwnStoreDistributor = "tormuvale";

// A distributor.txt that names no store we know, carrying its trimmed text (an empty file included).
struct UnknownDistributor {
    std::string text;
    friend bool operator==(const UnknownDistributor&, const UnknownDistributor&) = default;
};

using DistributorRead = std::variant<Distributor, UnknownDistributor, ReadFileError>;

// Why version.txt gave no version.
struct LocalVersionError {
    std::variant<ReadFileError, SemVerError> error; // Io or SemVer
    // The debug form: the variant's name with the inner error in parentheses, such as
    // `Io("No such file or directory")` or `SemVer("unexpected character 'v' at position 0")`.
    std::string debug() const;
};

// `base_dir` followed by `file`, with one "/" between.
std::string beside_program(std::string_view base_dir, std::string_view file);

// Reads version.txt; prints "Attempting to load version from <path>" on standard output every call.
std::expected<SemVer, LocalVersionError> load_local_version(std::string_view base_dir);

// Reads distributor.txt; prints "Attempting to load distributor from <path>" on standard output.
DistributorRead load_distributor(std::string_view base_dir);

} // namespace quarvane
