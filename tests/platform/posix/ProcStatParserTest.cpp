/*
 * Tests ParseProcStatCpuLine, which takes /proc/stat text and a tick rate, reads the aggregate
 * "cpu" line and returns idle, kernel and user times in 100 ns units.
 */
#include "platform/posix/ProcStatParser.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(ProcStatParserTest, SumsTheFieldsAndConvertsTicks) {
    // user nice system idle iowait irq softirq steal guest guest_nice
    const auto times = ParseProcStatCpuLine(
        "cpu  100 20 300 4000 50 6 7 8 9 10\ncpu0 1 2 3 4 5 6 7 8 9 10\n", 100);
    ASSERT_TRUE(times.has_value());
    // Idle plus iowait is 4000 + 50 = 4050 ticks; at 100 ticks a second, one tick is 100'000 units
    // of 100 ns.
    EXPECT_EQ(times->idle100ns, 4050LL * 100'000);
    // Kernel time counts system, irq, softirq and the idle total, so idle is inside it.
    EXPECT_EQ(times->kernel100ns, (300LL + 6 + 7 + 4050) * 100'000);
    EXPECT_EQ(times->user100ns, 120LL * 100'000);
}

TEST(ProcStatParserTest, KeepsTheFractionOfATickRate) {
    const auto times = ParseProcStatCpuLine("cpu 1 0 0 3 0 0 0\n", 3);
    ASSERT_TRUE(times.has_value());
    EXPECT_EQ(times->idle100ns, 10'000'000);
    // At 3 ticks a second one user tick is a third of 10'000'000, kept as 3'333'333 instead of
    // being lost to integer ticks.
    EXPECT_EQ(times->user100ns, 3'333'333);
}

TEST(ProcStatParserTest, RejectsWhatIsNotAnAggregateLine) {
    // The cases are empty text, a per-CPU line, three fields, a non-numeric field and another
    // keyword. Seven numeric fields, as in the test above, are enough.
    for (const char* text : {"", "cpu0 1 2 3 4 5 6 7\n", "cpu 1 2 3\n", "cpu 1 2 x 4 5 6 7\n",
                             "intr 1 2 3 4 5 6 7\n"}) {
        EXPECT_FALSE(ParseProcStatCpuLine(text, 100).has_value()) << text;
    }
    // A zero tick rate is refused rather than divided by.
    EXPECT_FALSE(ParseProcStatCpuLine("cpu 1 2 3 4 5 6 7\n", 0).has_value());
}

} // namespace
} // namespace quorvel
