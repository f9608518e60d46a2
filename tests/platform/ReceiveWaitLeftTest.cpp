#include "platform/ReceiveWaitLeft.h"

#include "platform/DatagramSocket.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(ReceiveWaitLeftTest, CountsDownFromTheStartAndNeverPastIt) {
    EXPECT_EQ(ReceiveWaitLeftMs(1000, 0), 1000);
    EXPECT_EQ(ReceiveWaitLeftMs(1000, 400), 600);
    EXPECT_EQ(ReceiveWaitLeftMs(1000, 1000), 0);
    EXPECT_EQ(ReceiveWaitLeftMs(1000, 5000), 0);
    EXPECT_EQ(ReceiveWaitLeftMs(0, 0), 0);
    // A tick count read backwards would otherwise lengthen the wait.
    EXPECT_EQ(ReceiveWaitLeftMs(1000, -50), 1000);
    // A wait of days in a 64-bit count still ends.
    EXPECT_EQ(ReceiveWaitLeftMs(1000, std::int64_t{1} << 40), 0);
}

TEST(ReceiveWaitLeftTest, AWaitWithoutLimitStaysWithoutLimit) {
    EXPECT_EQ(ReceiveWaitLeftMs(kReadinessNoLimitMs, 0), kReadinessNoLimitMs);
    EXPECT_EQ(ReceiveWaitLeftMs(kReadinessNoLimitMs, 100'000), kReadinessNoLimitMs);
}

} // namespace
} // namespace quorvel
