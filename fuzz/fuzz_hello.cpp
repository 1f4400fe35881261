// fuzz-deps: quarvane_multiplayer
// Reads arbitrary bytes as the first frame of a game connection. Properties: no crash, hang or
// unbounded allocation; a hello that reads writes a text that reads back to the same hello.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/multiplayer/game_hello.h"

namespace {

const char* const kSeeds[] = {
    R"({"V1":{"authentication":{"Jwt":"eyJ0.eyJ1.c2ln"},"password_to_join":null}})",
    R"({"V1":{"authentication":{"Unauthenticated":{"supplied_name":"Ann \u00e9\t\"q\""}},"password_to_join":"pw"}})",
    R"({"V1":{"password_to_join":"","authentication":{"Unauthenticated":["Bo"]},"extra":[[{"a":null}]]}})",
    R"({"V1":[{"Jwt":"t"},null]})",
    R"( {"V1":{"authentication":{"Jwt":"t"}}} )",
};

} // namespace

extern "C" std::size_t quarvane_fuzz_seeds(const char* const** seeds) {
    *seeds = kSeeds;
    return std::size(kSeeds);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quarvane::multiplayer;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto hello = read_hello_json(text);
    if (!hello) {
        if (hello.error().message.empty()) std::abort();
        return 0;
    }
    auto again = read_hello_json(write_hello_json(*hello));
    if (!again || !(*again == *hello)) std::abort();
    return 0;
}
