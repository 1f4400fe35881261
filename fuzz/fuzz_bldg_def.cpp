// fuzz-deps: quarvane_protos
// Reads arbitrary text as a building definition file the way the loader does: the UTF-8 check, the
// decoder, the checks on the decoded definition, then the conversion into a prototype.
// Properties: no crash, hang or unbounded allocation; the only exception is the broken invariant the
// conversion raises for a market the manifest lacks or a minimum above its cap (it stops loading);
// a definition that passes the checks and converts re-encodes to text that decodes to the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/base/broken_invariant.h"
#include "core/base/json/json.h"
#include "core/base/utf8.h"
#include "core/protos/bldg_def.h"
#include "core/protos/bldg_proto.h"
#include "core/protos/markets.h"

using namespace quarvane;

namespace {

const MarketNames& markets() {
    static const MarketNames names(AllMarketsConfig{{{"workforce", MarketConfig{2, {1, 2, 3}, false}},
                                                     {"shopping", MarketConfig{3, {4, 5, 6}, false}},
                                                     {"production", MarketConfig{4, {7, 8, 9}, true}}}});
    return names;
}

const char* const kSeeds[] = {
    R"({"footprint": [1, 1], "friendly-name": "Cursor", "transit": {"thru": [{"modes": ["GroundWalk",
        "GroundPushcart"], "connectivity": [" 1 ", "1 1", " 1 "], "speed_mul": 1.0}], "transfers": []}})",
    R"({"footprint": [2, 2], "zone": "commercial", "construct-time": 120,
        "provides": {"shopping": {"min": 20, "cap": 80}}, "demands": {"workforce": {"min": 16, "cap": 70}},
        "util-consume": {"water": 30, "power": 30}, "requirements": {"min-fire-safety": 40},
        "pollution": {"radius": 3, "strength": 10}, "puzzle-biases": [4], "tool-menu": {"RoadTransit": 2},
        "terrain-chances": {"grass": 3}, "transit": {"thru": [{"modes": ["GroundWalk"],
        "connectivity": [" 1 1 ", "1 1 1", " 1 1 ", "1 1 1", " 1 1 "], "speed_mul": 1.0}], "transfers": []}})",
};

} // namespace

extern "C" std::size_t quarvane_fuzz_seeds(const char* const** seeds) {
    *seeds = kSeeds;
    return std::size(kSeeds);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (!is_valid_utf8(text)) return 0; // the loader's "Can't read file" line
    auto def = decode_bldg_def(text);
    if (!def) {
        if (def.error().empty()) std::abort();
        return 0;
    }
    if (bldg_def_fault(*def)) return 0;
    try {
        if (!bldg_proto_from_def(*def, "dir/x.bldg", "x.bldg.json", 0, markets())) return 0;
    } catch (const BrokenInvariant&) {
        return 0; // an unknown market or a minimum above its cap stops loading, as it should
    }
    const auto written = json::encode(*def);
    if (!written) std::abort();
    const auto back = decode_bldg_def(*written);
    if (!back || !(*back == *def)) std::abort();
    return 0;
}
