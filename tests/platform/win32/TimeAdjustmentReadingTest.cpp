#include "platform/win32/TimeAdjustmentReading.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(TimeAdjustmentReadingTest, AnAdjustmentInEffectIsASynchroniserWithoutAnEstimate) {
    EXPECT_EQ(SystemClockSyncFromTimeAdjustment({true, false}),
              (TSystemClockSync{TSystemClockSyncState::Synchronised, std::nullopt}));
}

TEST(TimeAdjustmentReadingTest, NoAdjustmentOrAFailedCallSaysNothing) {
    // Without a periodic adjustment the system may still set its clock by its
    // own means: that is not a clock left alone.
    EXPECT_EQ(SystemClockSyncFromTimeAdjustment({true, true}), std::nullopt);
    EXPECT_EQ(SystemClockSyncFromTimeAdjustment({false, false}), std::nullopt);
    EXPECT_EQ(SystemClockSyncFromTimeAdjustment({false, true}), std::nullopt);
}

} // namespace
} // namespace quorvel
