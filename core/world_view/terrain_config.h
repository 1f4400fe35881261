#pragma once

// The biome table "buildings/biome.json": biome name → how often it is chosen and its ground colour.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "core/base/json/describe.h"

namespace quarvane::world_view {

struct TerrainParams {
    std::uint64_t biome_chance = 0;
    std::array<std::uint8_t, 3> color{}; // red, green, blue

    bool operator==(const TerrainParams&) const = default;
    // Written {"biome_chance": n, "color": [r, g, b]} or [n, [r, g, b]].
    static constexpr auto json_record() {
        return json::record<TerrainParams>("TerrainParams",
                                           json::field("biome_chance", &TerrainParams::biome_chance),
                                           json::field("color", &TerrainParams::color));
    }
};

// Ordered by name bytes; a biome's index is its position in this order.
using TerrainConfig = std::map<std::string, TerrainParams>;

// Why a terrain could not be built; `message` is the text shown to the player.
struct TerrainError {
    enum class Kind : std::uint8_t { io, json, undefined_biome, empty_biome, no_chance };
    Kind kind = Kind::io;
    std::string message;
};

// Parses the text of a biome table; errors carry line and column.
std::expected<TerrainConfig, TerrainError> parse_terrain_config(std::string_view text);
// Reads "buildings/biome.json" below the installation's base directory.
std::expected<TerrainConfig, TerrainError> read_terrain_config(const std::filesystem::path& base_dir);

} // namespace quarvane::world_view
