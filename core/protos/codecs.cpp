/*
 * Decodes JSON text into building definitions and into the market manifest. A definition that
 * fails to decode comes back as the decoder's error text for the caller to file. An unreadable or
 * undecodable manifest is a broken invariant whose message names the file.
 */
#include "core/base/broken_invariant.h"
#include "core/base/json/codec.h"
#include "core/base/read_file.h"
#include "core/protos/bldg_def.h"
#include "core/protos/load_protos.h"
#include "core/protos/markets.h"

#include <fmt/format.h>

namespace quarvane {

std::expected<BldgDef, std::string> decode_bldg_def(std::string_view text) {
    auto def = json::decode<BldgDef>(text);
    if (!def) return std::unexpected(def.error().text());
    return std::move(*def);
}

AllMarketsConfig AllMarketsConfig::parse(const std::filesystem::path& path) {
    // The manifest is read under the same size cap as definition files.
    const auto text = read_file(path, kMaxDefinitionFileBytes);
    if (!text)
        broken_invariant(
            fmt::format("Can't load market manifest '{}': {}", path.string(), text.error().message()));
    auto markets = json::decode<std::unordered_map<std::string, MarketConfig>>(*text);
    if (!markets) {
        broken_invariant(
            fmt::format("Can't load market manifest '{}': {}", path.string(), markets.error().text()));
    }
    return AllMarketsConfig{std::move(*markets)};
}

} // namespace quarvane
