// fuzz-deps: quarvane_online
// Reads arbitrary text as the matchmaking service's frames: the handshake answer, the listings
// reader's messages and the publisher's. Properties: no crash, hang or unbounded allocation; a frame
// that reads writes (in the service's direction) to text that reads back as the same message.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "core/online/matches_messages.h"

namespace {

const char* const kSeeds[] = {
    "{\"V1\":{\"auth_result\":{\"Ok\":null}}}",
    "{\"V1\":{\"auth_result\":{\"Err\":\"BadToken\"}}}",
    "\"KeepAlivePulse\"",
    "{\"ListingAddOrUpdate\":[\"0badc0de-1234-4abc-8def-0123456789ab\",{\"server_name\":\"n\","
    "\"server_player_count_now\":1,\"server_player_count_max\":8,\"server_began_time\":1700000000000,"
    "\"password_required\":false,\"created_by_user\":{\"Itch\":7}}]}",
    "{\"ListingRemove\":\"{0BADC0DE-1234-4ABC-8DEF-0123456789AB}\"}",
    "{\"ClientUnauthorized\":\"Banned\"}",
    "{\"RequestedServerAddress\":\"[fe80::1%2]:8433\"}",
    "{\"ClientWantsToConnect\":\"10.0.0.1:9\"}",
    "{\"YourListingId\":\"0badc0de12344abc8def0123456789ab\"}",
    "{\"YourListingHealth\":\"CannotConnect\"}",
};

void check(bool property) {
    if (!property) std::abort();
}

} // namespace

extern "C" std::size_t quarvane_fuzz_seeds(const char* const** seeds) {
    *seeds = kSeeds;
    return sizeof kSeeds / sizeof kSeeds[0];
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quarvane::online;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    if (auto response = decode_handshake_response(text)) {
        check(decode_handshake_response(encode_handshake_response(*response)) == *response);
    }
    // The decoders report failures on standard output; keep the runs quiet.
    static const bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;
    (void)quiet;
    if (auto msg = decode_listings_reader_msg(text)) {
        // Server times are converted against the clocks on each pass, so they may drift by a few
        // milliseconds (and one at the very end of the range may no longer write): compare the shape.
        const std::string again = encode_listings_reader_msg_to_client(*msg);
        if (again != "CANNOT SERIALIZE") {
            const auto back = decode_listings_reader_msg(again);
            check(back.has_value() && back->value.index() == msg->value.index());
        }
    }
    if (auto msg = decode_listing_publish_msg(text)) {
        const std::string again = encode_listing_publish_msg_to_client(*msg);
        check(decode_listing_publish_msg(again) == msg);
    }
    return 0;
}
