/*
 * Checks that TClockSetterByRight sends each adjustment to the direct setter while the right is
 * held and to the asking setter when it is not.
 */
#include "platform/posix/ClockSetterByRight.h"
#include "tests/support/Fakes.h"

#include <gtest/gtest.h>

#include <vector>

namespace quorvel {
namespace {

TEST(ClockSetterByRightTest, SetsDirectlyWithTheRightAndAsksWithout) {
    test::TRecordingClockSetter direct(TClockSetResult::Set);
    test::TRecordingClockSetter asking(TClockSetResult::Cancelled);
    bool holds = true;
    // The lambda reads holds by reference, so changing holds between calls switches the route.
    TClockSetterByRight setter(direct, asking, [&holds] { return holds; });

    EXPECT_EQ(setter.AdjustClock(1'500'000).result, TClockSetResult::Set);
    // The right is looked at anew for each setting.
    holds = false;
    EXPECT_EQ(setter.AdjustClock(-250'000).result, TClockSetResult::Cancelled);

    // Each setter saw exactly the one offset sent to it, unchanged.
    EXPECT_EQ(direct.Calls(), std::vector<std::int64_t>{1'500'000});
    EXPECT_EQ(asking.Calls(), std::vector<std::int64_t>{-250'000});
}

} // namespace
} // namespace quorvel
