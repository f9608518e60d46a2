/*
 * Tests KeepHistory, which combines what the state file holds, or a window's remembered history
 * when the file cannot be used, with an optional new measurement, writes the result back when it
 * may, and reports in notKept any reason to tell the window. Each test first writes one
 * measurement through a fake state file. It then spoils, blocks or fills the file, and checks both
 * the returned history and what the file holds, decoded with DecodeClockHistory.
 */
#include "sntp/HistoryKeeping.h"

#include "tests/support/Fakes.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace quorvel {
namespace {

const std::string kBoot = "6e1f7a52-0c1d-4c3b-9a8e-2b7d5f4e3a21";
// The wall-clock milliseconds of every stamp are this constant plus its tick, so wall and tick
// time advance together in these tests.
constexpr std::int64_t kWallLessTickMs = 3'974'000'000'000;

// Builds a change holding one measurement from the same server, taken at tickMs with the given
// offset in microseconds; every measurement shares kBoot.
THistoryChange MeasuredAt(std::int64_t tickMs, std::int64_t offsetUs) {
    THistoryChange change;
    change.measurement = THistoryMeasurement{
        {kWallLessTickMs + tickMs, tickMs, kBoot}, "europe.pool.test", offsetUs, 700, false};
    return change;
}

// This is the now passed to KeepHistory, equal to the wall time that MeasuredAt stamps for the
// same tick, so each change counts as measured just now.
std::int64_t NowUtcMs(std::int64_t tickMs) {
    return kWallLessTickMs + tickMs;
}

TEST(HistoryKeepingTest, EachChangeIsAddedToWhatTheFileHolds) {
    test::TFakeStateFile file;
    KeepHistory(file, {}, MeasuredAt(1'000, 10), NowUtcMs(1'000));
    // Another window's memory is not this file's: what it holds decides.
    TClockHistory otherWindow;
    // The measurement at tick 500 with offset 99 must not appear: the result holds only the file's
    // first measurement and the new one.
    otherWindow.measurements.push_back(MeasuredAt(500, 99).measurement.value());
    const TClockHistory kept =
        KeepHistory(file, otherWindow, MeasuredAt(2'000, 20), NowUtcMs(2'000)).history;
    ASSERT_EQ(kept.measurements.size(), 2u);
    EXPECT_EQ(kept.measurements[1].offsetUs, 20);
    ASSERT_TRUE(file.Content());
    EXPECT_EQ(DecodeClockHistory(*file.Content()), kept);
    // Each of the two calls took the file's lock once, the first write included.
    EXPECT_EQ(file.lockedCalls, 2);
    // A reading writes nothing.
    const int writes = file.writes;
    // With no change and an empty memory, the result can come only from decoding the file.
    const THistoryKept read = KeepHistory(file, {}, {}, NowUtcMs(3'000));
    EXPECT_EQ(read.history, kept);
    EXPECT_EQ(read.notKept, std::nullopt);
    EXPECT_EQ(file.writes, writes);
}

// Describes one way the file is spoiled after the first write, and what KeepHistory must then do
// with the second change.
struct TFaultCase {
    const char* name;
    std::function<void(test::TFakeStateFile&)> fault;
    // The file is written with the change; else it is left as it was.
    bool written;
    // Why it was not, as the window is told; empty for nothing to say.
    std::optional<std::string> notKept;
};

// Lets gtest name each case by its name field instead of printing its bytes.
void PrintTo(const TFaultCase& c, std::ostream* out) {
    *out << c.name;
}

class HistoryFaultTest : public ::testing::TestWithParam<TFaultCase> {};

TEST_P(HistoryFaultTest, CostsTheWindowNothingOfWhatItMeasured) {
    test::TFakeStateFile file;
    KeepHistory(file, {}, MeasuredAt(1'000, 10), NowUtcMs(1'000));
    // The fault comes after the first measurement is on file, so every case starts from one good
    // record.
    GetParam().fault(file);
    const std::optional<std::string> before = file.Content();
    TClockHistory remembered;
    // The window's memory matches what the file held before the fault, so an unwritten result of
    // two entries is this memory plus the change.
    remembered.measurements.push_back(MeasuredAt(1'000, 10).measurement.value());
    const THistoryKept result =
        KeepHistory(file, remembered, MeasuredAt(2'000, 20), NowUtcMs(2'000));
    EXPECT_EQ(result.notKept, GetParam().notKept);
    const TClockHistory& kept = result.history;
    ASSERT_FALSE(kept.measurements.empty());
    EXPECT_EQ(kept.measurements.back().offsetUs, 20);
    if (GetParam().written) {
        ASSERT_TRUE(file.Content());
        EXPECT_EQ(DecodeClockHistory(*file.Content()), kept);
    } else {
        EXPECT_EQ(file.Content(), before);
        // What this window remembered goes on with the change.
        EXPECT_EQ(kept.measurements.size(), 2u);
    }
}

// Damaged and foreign content is rewritten without a message. A newer version's file is left alone
// with a message. A missing place or a busy lock leaves the file as it was and says nothing. A
// failed write reports the system's message with the path.
INSTANTIATE_TEST_SUITE_P(
    Faults, HistoryFaultTest,
    ::testing::Values(
        TFaultCase{"Damaged", [](test::TFakeStateFile& f) { f.Content()->resize(40); }, true,
                   std::nullopt},
        TFaultCase{"Foreign",
                   [](test::TFakeStateFile& f) { f.Content() = "[General]\ngeometry=1\n"; }, true,
                   std::nullopt},
        TFaultCase{"Newer",
                   [](test::TFakeStateFile& f) {
                       f.Content() = "quorvel clock history 9\nwhat a later program keeps\n";
                   },
                   false,
                   "the history file is of a newer version of the program; it is left as it is"},
        TFaultCase{"NoPlace", [](test::TFakeStateFile& f) { f.noPlace = "/state: is a file"; },
                   false, std::nullopt},
        TFaultCase{"LockHeldElsewhere", [](test::TFakeStateFile& f) { f.lockBusy = true; }, false,
                   std::nullopt},
        TFaultCase{"Full", [](test::TFakeStateFile& f) { f.failWrites = true; }, false,
                   "/state/quorvel/internet-clock: no space left on device"}),
    [](const ::testing::TestParamInfo<TFaultCase>& c) { return c.param.name; });

TEST(HistoryKeepingTest, TheFileStaysWithinTheStoresLimit) {
    test::TFakeStateFile file;
    TClockHistory kept;
    for (std::int64_t i = 0; i < 2'000; ++i) {
        // Each round feeds back the history just returned, one change a minute apart with an
        // offset one microsecond lower, so the newest offset identifies the last round.
        kept = KeepHistory(file, kept, MeasuredAt(i * 60'000, -1'000'000 - i), NowUtcMs(i * 60'000))
                   .history;
    }
    ASSERT_TRUE(file.Content());
    EXPECT_LE(file.Content()->size(), IStateFile::kMaxBytes);
    // Some of the 2000 measurements are dropped to stay within the limit, but the newest,
    // -1'001'999 us, is never among them.
    EXPECT_LT(kept.measurements.size(), 2'000u);
    EXPECT_EQ(kept.measurements.back().offsetUs, -1'000'000 - 1'999);
}

} // namespace
} // namespace quorvel
