/*
 * Checks CpuTimeToStr, which writes a count of 100 ns units as hours, minutes and seconds of at
 * least two digits each, dropping the fraction of a second. Also checks UpTimeText, which writes a
 * millisecond tick count as unpadded days, hours, minutes and seconds.
 */
#include "datetime/DurationText.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace quorvel {
namespace {

struct TCpuCase {
    std::int64_t count100ns;
    const char* text;
};

void PrintTo(const TCpuCase& c, std::ostream* os) {
    *os << c.text;
}

class CpuTimeToStrTest : public ::testing::TestWithParam<TCpuCase> {};

TEST_P(CpuTimeToStrTest, WritesHoursMinutesSeconds) {
    EXPECT_EQ(CpuTimeToStr(GetParam().count100ns), GetParam().text);
}

// Worked row: 12,345,670,000,000 units is 1,234,567 s, which is 342 h, 56 min and 7 s. Negative
// counts keep the sign on every nonzero field: -36,610,000,000 is -3,661 s, written -01:-01:-01.
INSTANTIATE_TEST_SUITE_P(
    Counts, CpuTimeToStrTest,
    ::testing::Values(
        TCpuCase{0, "00:00:00"}, TCpuCase{9'999'999, "00:00:00"}, TCpuCase{10'000'000, "00:00:01"},
        TCpuCase{863'990'000'000, "23:59:59"}, // the hours do not wrap at 24
        TCpuCase{864'000'000'000, "24:00:00"},
        TCpuCase{3'599'999'999'999, "99:59:59"}, // nothing is cut at 100 hours
        TCpuCase{3'600'000'000'000, "100:00:00"}, TCpuCase{12'345'670'000'000, "342:56:07"},
        TCpuCase{-50'000'000, "00:00:-05"}, // a kernel time below the idle time
        TCpuCase{-36'610'000'000, "-01:-01:-01"}, TCpuCase{INT64_MAX, "256204778:48:05"}));

struct TUpCase {
    std::uint64_t tickCountMs;
    const char* text;
};

void PrintTo(const TUpCase& c, std::ostream* os) {
    *os << c.text;
}

class UpTimeTextTest : public ::testing::TestWithParam<TUpCase> {};

TEST_P(UpTimeTextTest, WritesDaysHoursMinutesSeconds) {
    EXPECT_EQ(UpTimeText(GetParam().tickCountMs), GetParam().text);
}

// Worked row: 90,061,001 ms is one day of 86,400,000 ms plus 3,661,001 ms, that is 1 h 1 m 1 s and
// one millisecond, which is dropped.
INSTANTIATE_TEST_SUITE_P(
    TickCounts, UpTimeTextTest,
    ::testing::Values(TUpCase{0, "0d 0h 0m 0s"}, TUpCase{999, "0d 0h 0m 0s"},
                      TUpCase{1'000, "0d 0h 0m 1s"}, TUpCase{59'999, "0d 0h 0m 59s"},
                      TUpCase{86'399'999, "0d 23h 59m 59s"}, TUpCase{86'400'000, "1d 0h 0m 0s"},
                      TUpCase{90'061'001, "1d 1h 1m 1s"},
                      TUpCase{2'147'483'648, "24d 20h 31m 23s"}, // never a negative text
                      TUpCase{4'294'967'295, "49d 17h 2m 47s"},
                      // The 64-bit count goes on where a 32-bit one would wrap to zero.
                      TUpCase{4'294'967'296, "49d 17h 2m 47s"},
                      TUpCase{4'294'968'296, "49d 17h 2m 48s"},
                      TUpCase{8'640'000'000'000, "100000d 0h 0m 0s"}));

} // namespace
} // namespace quorvel
