// Test builds record the names that lookups miss, so the game's harness can assert that none was.
#include "tests/ui/ui_test_util.h"

#include <gmock/gmock.h>

#include "core/base/broken_invariant.h"

namespace quarvane {
namespace {

using testing::ElementsAre;

TEST(MissedLookups, EveryKindOfLookupRecordsAMissOnceInOrder) {
    // The only node is "here", so every other name asked for is a miss.
    auto ui = test::ui_from(R"({ "here": SimpleButton() })");
    // find prints a line for each miss; the capture keeps it out of the output and the captured
    // text is dropped.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(ui->find("first"));
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(ui->lookup("second"));
    // "first" was already missed through find, so this second miss adds nothing to the record.
    EXPECT_FALSE(ui->lookup("first"));
    EXPECT_TRUE(ui->lookup("here"));
    // index_of throws on a miss, yet the name is recorded before it does.
    EXPECT_THROW((void)ui->index_of("third"), BrokenInvariant);
    EXPECT_THAT(ui->missed_lookups(), ElementsAre("first", "second", "third"));
}

TEST(MissedLookups, TheRecordStopsGrowingAtItsLimit) {
    auto ui = test::ui_from("{}");
    for (std::size_t i = 0; i < UiState::kMissedLookupLimit + 10; ++i)
        (void)ui->lookup("missing " + std::to_string(i));
    ASSERT_EQ(ui->missed_lookups().size(), UiState::kMissedLookupLimit);
    // The last kept name is the one at position limit − 1, so names past the limit are dropped
    // rather than pushing out earlier ones.
    EXPECT_EQ(ui->missed_lookups().back(), "missing " + std::to_string(UiState::kMissedLookupLimit - 1));
}

} // namespace
} // namespace quarvane
