#include "core/base/broken_invariant.h"
#include "core/base/json/codec.h"
#include "core/protos/bldg_def.h"
#include "core/protos/markets.h"

#include <fmt/format.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

namespace quarvane {

std::expected<BldgDef, std::string> decode_bldg_def(std::string_view text) {
    auto def = json::decode<BldgDef>(text);
    if (!def) return std::unexpected(def.error().text());
    return std::move(*def);
}

AllMarketsConfig AllMarketsConfig::parse(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        broken_invariant(fmt::format("Can't load market manifest '{}': {}", path.string(),
                                     std::error_code(errno, std::generic_category()).message()));
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        broken_invariant(fmt::format("Can't load market manifest '{}': read failed", path.string()));
    auto markets = json::decode<std::unordered_map<std::string, MarketConfig>>(text);
    if (!markets) {
        broken_invariant(
            fmt::format("Can't load market manifest '{}': {}", path.string(), markets.error().text()));
    }
    return AllMarketsConfig{std::move(*markets)};
}

} // namespace quarvane
