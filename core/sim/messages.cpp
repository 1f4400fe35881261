/*
 * Provides accessors that read a save entry or a control message through std::visit, whatever
 * alternative it holds, and a rectangle overlap test.
 */
#include "core/sim/messages.h"

namespace quarvane::sim {

TilePos SaveBuildingEntry::tile() const {
    return std::visit([](const auto& e) { return e.tile; }, value);
}

std::uint8_t SaveBuildingEntry::rotation() const {
    // Only the WithRotation alternative carries a rotation; every other entry reads as 0.
    if (const auto* r = std::get_if<WithRotation>(&value)) return r->rotation;
    return 0;
}

const std::string& SaveBuildingEntry::proto_name() const {
    return std::visit([](const auto& e) -> const std::string& { return e.proto_name; }, value);
}

std::string_view SimControlMsg::name() const {
    // Each message type supplies its name as a static kName.
    return std::visit([](const auto& m) { return std::decay_t<decltype(m)>::kName; }, value);
}

bool footprints_overlap(std::int32_t x1, std::int32_t y1, std::uint8_t w1, std::uint8_t h1, std::int32_t x2,
                        std::int32_t y2, std::uint8_t w2, std::uint8_t h2) {
    // In 64 bits so that rectangles at the edge of the coordinate range do not wrap.
    auto ranges_share = [](std::int64_t a, std::int64_t len_a, std::int64_t b, std::int64_t len_b) {
        // A zero width or height overlaps nothing. For example, x1=0, w1=2 and x2=2, w2=1 share no
        // column, because 2 < 0+2 fails.
        return len_a > 0 && len_b > 0 && a < b + len_b && b < a + len_a;
    };
    return ranges_share(x1, w1, x2, w2) && ranges_share(y1, h1, y2, h2);
}

} // namespace quarvane::sim
