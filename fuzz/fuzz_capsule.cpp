// fuzz-deps: quarvane_net
// Feeds arbitrary bytes, cut into pieces at points the input chooses, to the reader of a session's
// close capsule: it never holds more than one close capsule, and the same bytes give the same
// verdict however they are cut.
#include "core/net/capsule.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t step = 1 + data[0] % 16;
    const std::span<const std::uint8_t> bytes(data + 1, size - 1);
    using namespace quarvane::net::h3;
    CapsuleReader whole;
    const bool whole_ok = whole.feed(bytes).has_value();
    CapsuleReader pieces;
    bool pieces_ok = true;
    for (std::size_t at = 0; at < bytes.size() && pieces_ok; at += step)
        pieces_ok = pieces.feed(bytes.subspan(at, std::min(step, bytes.size() - at))).has_value();
    check(whole_ok == pieces_ok);
    if (whole_ok) {
        check(whole.close().has_value() == pieces.close().has_value());
        check(whole.at_boundary() == pieces.at_boundary());
        if (whole.close()) {
            check(whole.close()->reason.size() <= kMaxCloseReason);
            check(whole.close()->code == pieces.close()->code &&
                  whole.close()->reason == pieces.close()->reason);
        }
    }
    return 0;
}
