// The preview records the flat interface queues for the next play frame.
#include "core/game_control/previews.h"

#include <gtest/gtest.h>

#include "core/base/broken_invariant.h"
#include "tests/front_state/front_harness.h"

namespace quarvane::game_control {
namespace {

using Flags = std::array<bool, 4>;

TEST(Previews, PieceCodeGivesFlagsOnlyWithBit16) {
    const struct {
        std::uint8_t code;
        std::optional<Flags> flags;
    } cases[] = {
        {0x00, std::nullopt},
        {0x0F, std::nullopt}, // flag bits without the marker bit mean nothing
        {0x10, Flags{false, false, false, false}},
        {0x13, Flags{false, false, true, true}},  // a horizontal drag: (−1, 0) and (+1, 0)
        {0x1C, Flags{true, true, false, false}},  // a vertical drag: (0, −1) and (0, +1)
        {0x18, Flags{true, false, false, false}}, // bit 3 is the first flag
        {0x11, Flags{false, false, false, true}}, // bit 0 the last
        {0xFF, Flags{true, true, true, true}},    // higher bits are ignored
        {0xEF, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(piece_flags_of(c.code), c.flags) << int{c.code};
}

TEST(Previews, RecordsCarryTheirArgumentsAndCheckTheIndex) {
    const auto protos = front_state::testing::test_protos();
    const PreviewItem ghost = ghost_preview(*protos, 5, -3, 7, 2, 0, 0x80FF00FF, 0x13, 0);
    EXPECT_EQ(ghost.proto, protos->protos[5]);
    EXPECT_EQ(ghost.x, -3);
    EXPECT_EQ(ghost.y, 7);
    EXPECT_EQ(ghost.rotation, 2);
    EXPECT_EQ(ghost.surface, 0);
    EXPECT_EQ(ghost.color, 0x80FF00FFu);
    EXPECT_EQ(ghost.piece_flags, (Flags{false, false, true, true}));
    EXPECT_EQ(ghost.kind, kPreviewSprite);

    const PreviewItem outline = outline_preview(*protos, 6, 1, 2, 3);
    EXPECT_EQ(outline.proto, protos->protos[6]);
    EXPECT_EQ(outline.rotation, 3);
    EXPECT_EQ(outline.kind, kPreviewOutline);

    const std::uint64_t past_end = protos->protos.size();
    EXPECT_THROW(ghost_preview(*protos, past_end, 0, 0, 0, 1, 0, 0, 0), BrokenInvariant);
    EXPECT_THROW(outline_preview(*protos, UINT64_MAX, 0, 0, 0), BrokenInvariant);
}

} // namespace
} // namespace quarvane::game_control
