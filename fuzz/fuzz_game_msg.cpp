// fuzz-deps: quarvane_multiplayer
// Decodes arbitrary bytes as a frame in both directions. Properties: no crash, hang or unbounded
// allocation; a message that decodes writes a text that decodes again, to the same message where
// the message compares (the direction to the server).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/multiplayer/game_msg.h"

namespace {

// Starting inputs covering keep-alive, meta, control, sim update, info update, replication and
// initial-front frames, with nulls, negative numbers, string escapes, an exponent and braced and
// unbraced ids. Adjacent raw literals join into a single seed.
const char* const kSeeds[] = {
    R"("KeepAlivePulse")",
    R"({"KeepAlivePulse":null})",
    R"({"Meta":{"ChatMsg":"hi \"there\" \u00e9"}})",
    R"({"Control":{"PlaceBuilding":["roads/road.bldg.json",{"x":10,"y":20},1]}})",
    R"({"Control":{"ZoneChange":[[4,-7],null]}})",
    R"({"Control":{"Subscribe":["PathsThru",{"x":0,"y":12}]}})",
    R"({"Control":{"Unsubscribe":{"EconInfo":null}}})",
    R"({"Control":{"DeductCash":-250}})",
    R"({"Meta":{"PlayerJoined":["67e55044-10b1-426f-9247-bb680e5fe0c8",{"name_on_platform":"N","platform":"Steam","icon_url":null}]}})",
    R"({"Meta":{"PlayerLeft":"{67e55044-10b1-426f-9247-bb680e5fe0c8}"}})",
    R"({"SimUpdate":{"PlaceBuilding":["nothing.bldg.json",{"x":3,"y":4},2,false,false]}})",
    R"({"SimUpdate":{"QueriedReachable":[[0,0],"Freight",{"tile_modes":[[[1,1],"GroundWalk"],[[1,1],"ElBus"]]}]}})",
    R"({"SimUpdate":{"QueriedPathsEnd":[[0,0],{"by_tile":[[[1,1],{"lurd":[{"counts_by_mode":{"GroundCar":4}},)"
    R"({"counts_by_mode":{}},{"counts_by_mode":{}},{"counts_by_mode":{}}]}]],"ends_by_mode":[[[2,2],["UnderRail"]]]}]}})",
    R"({"SimUpdate":{"QueriedTrafficInfo":[[1,2],[5e1,0,0,0,0,0,0,0,0]]}})",
    R"({"SimUpdate":{"QueriedUtilInfo":[[1,2],{"provide_per_util":{"water":[1,2]},"consume_per_util":{}}]}})",
    R"({"SimUpdate":{"QueriedEconInfo":[[1,2],{"demanding_markets":[["food",1,2,true]],"supplying_markets":[],"tax":3}]}})",
    R"({"InfoUpdate":{"Traffic":[[3,-4],null,0,0,false]}})",
    R"({"Replication":{"PlaceBuilding":["a",{"x":10,"y":20},1,true]}})",
    R"({"InitialFront":{"zones":[[[1,2],"residential"]],"player_placed_buildings":[[[1,2],1,"a.bldg.json"]],)"
    R"("sim_placed_buildings":[[[3,4],"b.bldg.json"]],"conduits":{"water":[[0,0]]},"treasury_balance":-5,"seed":[1,2]}})",
};

} // namespace

// Hands the seed list to the fuzzing driver: the array goes out through `seeds` and the count is
// returned.
extern "C" std::size_t quarvane_fuzz_seeds(const char* const** seeds) {
    *seeds = kSeeds;
    return std::size(kSeeds);
}

// The same bytes are tried in both directions independently, since one text may decode as either.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quarvane::multiplayer;
    // Every refusal prints its line; the fuzzer's output is not the place for them.
    static const bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;
    (void)quiet;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    // Toward the server the round trip must be exact: decode, encode, decode again, and the two
    // messages compare equal.
    if (auto msg = decode_game_msg_to_server(text)) {
        const std::string written = encode_game_msg_to_server(*msg);
        auto again = decode_game_msg_to_server(written);
        if (!again || !(*again == *msg)) std::abort();
    }
    if (auto msg = decode_game_msg_to_client(text)) {
        const std::string written = encode_game_msg_to_client(*msg);
        auto again = decode_game_msg_to_client(written);
        // Toward the client there is no full comparison. Instead the alternative held must match,
        // and a second encoding must be as long as the first. A field that changes size on the
        // second pass aborts.
        if (!again || again->value.index() != msg->value.index()) std::abort();
        if (encode_game_msg_to_client(*again).size() != written.size()) std::abort();
    }
    return 0;
}
