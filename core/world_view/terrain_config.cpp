/*
 * Reads the biome table from "buildings/biome.json" below the base directory and decodes it as
 * JSON. An open or read failure becomes an io error and a decoding failure a json error, each
 * carrying the message.
 */
#include "core/world_view/terrain_config.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include "core/base/json/json.h"

namespace quarvane::world_view {

std::expected<TerrainConfig, TerrainError> parse_terrain_config(std::string_view text) {
    auto config = json::decode<TerrainConfig>(text);
    if (!config) return std::unexpected(TerrainError{TerrainError::Kind::json, config.error().text()});
    return std::move(*config);
}

std::expected<TerrainConfig, TerrainError> read_terrain_config(const std::filesystem::path& base_dir) {
    const std::filesystem::path path = base_dir / "buildings" / "biome.json";
    // errno is read right after the failed open, so the message names the open's own failure.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::unexpected(
            TerrainError{TerrainError::Kind::io, fmt::format("{}: {}", path.string(), std::strerror(errno))});
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Only bad() counts; the end-of-file and fail flags set at the end of a full read are
    // expected.
    if (in.bad()) {
        return std::unexpected(
            TerrainError{TerrainError::Kind::io, fmt::format("{}: read failed", path.string())});
    }
    return parse_terrain_config(text);
}

} // namespace quarvane::world_view
