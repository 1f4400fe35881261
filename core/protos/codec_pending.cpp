// Placeholder until the JSON codec of core/base lands; replaced by the real decoders.
#include "core/base/broken_invariant.h"
#include "core/protos/bldg_def.h"
#include "core/protos/markets.h"

namespace quarvane {

std::expected<BldgDef, std::string> decode_bldg_def(std::string_view) {
    return std::unexpected(std::string("decoder not available"));
}

AllMarketsConfig AllMarketsConfig::parse(const std::filesystem::path& path) {
    broken_invariant("Can't load market manifest '" + path.string() + "': decoder not available");
}

} // namespace quarvane
