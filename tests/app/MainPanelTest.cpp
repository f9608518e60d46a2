/*
 * Tests TMainPanel against a fake platform: the zone list and which host or floor each entry maps
 * to, the local readouts built from processor times and the tick count, the boot time, how each
 * SNTP client is set up, and when the sync message adds a pointer to keeping the clock. The
 * fixture builds one panel per test from the fake and PanelSettings. Tests change the fake's
 * readings after the panel is built and then call it, so the panel must read the platform at each
 * call rather than once at construction.
 */
#include "app/MainPanel.h"

#include "datetime/DateTimeValue.h"
#include "datetime/DurationText.h"
#include "datetime/TimeUnits.h"
#include "sntp/IdSNTP.h"
#include "sntp/SyncReport.h"
#include "tests/support/FakePlatform.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quorvel {
namespace {

// Seven pool hosts in the order the zone list shows them, so entry 0 is Africa and the last is
// Global, followed by the two NTS hosts; the port is checked again in the client test.
TWindowSettings PanelSettings() {
    TWindowSettings settings;
    settings.zoneHosts = {"africa.test",  "asia.test",          "europe.test", "north-america.test",
                          "oceania.test", "south-america.test", "global.test"};
    settings.ntsHosts = {"nts-one.test", "nts-two.test"};
    settings.ntpPort = 12'345;
    return settings;
}

// The fake is declared before the panel so that it is built first, since the panel's initialiser
// takes fake.platform.
class MainPanelTest : public ::testing::Test {
protected:
    test::TFakePlatform fake;
    TMainPanel panel{fake.platform, PanelSettings()};
};

// The name becomes the test's suffix through the lambda below and PrintTo; zone is an index into
// the choices, and -1 means nothing is selected.
struct TZoneCase {
    const char* name;
    int zone;
    const char* host;
};

// gtest calls this to print a parameter in failure messages, so a failure shows the case's name
// rather than the struct's raw bytes.
void PrintTo(const TZoneCase& c, std::ostream* os) {
    *os << c.name;
}

class ZoneHostTest : public MainPanelTest, public ::testing::WithParamInterface<TZoneCase> {};

TEST_P(ZoneHostTest, AZoneEntryNamesItsHostAcrossBothLists) {
    EXPECT_EQ(panel.HostOfZone(GetParam().zone), GetParam().host);
}

INSTANTIATE_TEST_SUITE_P(
    Zones, ZoneHostTest,
    ::testing::Values(TZoneCase{"FirstPoolZone", 0, "africa.test"},
                      TZoneCase{"InitialZone", TMainPanel::kInitialZone, "global.test"},
                      TZoneCase{"NoneSelectedIsTheFallback", -1, "europe.test"},
                      TZoneCase{"FirstNtsServer", kZoneCount, "nts-one.test"},
                      TZoneCase{"LastNtsServer", kZoneCount + 1, "nts-two.test"}),
    [](const ::testing::TestParamInfo<TZoneCase>& param) { return param.param.name; });

TEST_F(MainPanelTest, TheZoneListHasThePoolThenTheNtsServersByName) {
    const std::vector<std::string> choices = panel.ZoneChoices();
    // The two NTS hosts come after the pool's zones, so the list is two longer than the zone
    // count.
    ASSERT_EQ(choices.size(), kZoneCount + 2u);
    EXPECT_EQ(choices[0], "Africa NTP pool");
    EXPECT_EQ(choices[kZoneCount - 1], "Global NTP Pool");
    EXPECT_EQ(choices[kZoneCount], "nts-one.test (NTS)");
    EXPECT_EQ(choices[kZoneCount + 1], "nts-two.test (NTS)");
    // The pool's zones share the pool's floor; each NTS server has its own.
    EXPECT_EQ(panel.FloorOfZone(0), "");
    // With nothing selected, the floor falls back to the pool's, just as the host falls back to
    // europe.test.
    EXPECT_EQ(panel.FloorOfZone(-1), "");
    EXPECT_EQ(panel.FloorOfZone(kZoneCount), "nts-one.test");
    EXPECT_EQ(panel.FloorOfZone(kZoneCount + 1), "nts-two.test");
}

TEST_F(MainPanelTest, TheKernelReadoutLeavesOutTheIdleTimeItCounts) {
    // The three values are read back as idle, kernel and user: the kernel's 150 million includes
    // the 100 million idle, so the kernel readout is 150 − 100 = 50 million.
    fake.processorTimes.reading = TProcessorTimes{100'000'000, 150'000'000, 70'000'000};
    const std::optional<TLocalReadouts> readouts = panel.ReadLocal();
    ASSERT_TRUE(readouts);
    EXPECT_EQ(readouts->idle, CpuTimeToStr(100'000'000));
    EXPECT_EQ(readouts->kernel, CpuTimeToStr(50'000'000));
    EXPECT_EQ(readouts->user, CpuTimeToStr(70'000'000));
    EXPECT_EQ(readouts->upTime, UpTimeText(fake.tickCount.ms));
    EXPECT_EQ(readouts->localNow, panel.DateTimeText(fake.localClock.now));
    // The local clock counts in days, so the tick count in ms is divided by ms per day before
    // being subtracted to give the start-up moment.
    EXPECT_EQ(readouts->lastStartUp,
              panel.DateTimeText(fake.localClock.now -
                                 static_cast<double>(fake.tickCount.ms) / kMsPerDay));

    // A kernel time below the idle time, as a system's counters can give,
    // shows as the negative difference rather than a huge one.
    fake.processorTimes.reading = TProcessorTimes{150'000'000, 100'000'000, 0};
    // Worked: 100 − 150 gives −50 million, which is formatted as it stands.
    EXPECT_EQ(panel.ReadLocal()->kernel, CpuTimeToStr(-50'000'000));
}

TEST_F(MainPanelTest, NoProcessorTimesNoReadouts) {
    fake.processorTimes.reading.reset();
    // With no processor times there are no readouts at all, not a partial set.
    EXPECT_EQ(panel.ReadLocal(), std::nullopt);
}

TEST_F(MainPanelTest, TheBootTimeIsInUtcSoThatTheZoneDoesNotMoveIt) {
    const std::int64_t utcZone = panel.BootTimeMs();
    fake.timeZone.Set(120);
    const std::int64_t twoHoursEast = panel.BootTimeMs();
    // The local clock reads the same, so the instant is two hours earlier.
    EXPECT_EQ(utcZone - twoHoursEast, 2 * 60 * kMsPerMinute);
    // The local clock is a fraction of days, so rounding rather than truncating keeps the
    // sub-millisecond remainder from losing a whole millisecond.
    const std::int64_t localNowMs = std::llround(fake.localClock.now * kMsPerDay);
    // With the fake's starting zone, the boot time is local now in ms less the tick count.
    EXPECT_EQ(utcZone, localNowMs - static_cast<std::int64_t>(fake.tickCount.ms));
}

TEST_F(MainPanelTest, EachQuerysClientIsSetUpFromTheSettings) {
    // The factory returns a callable that builds a client per host; even given nullptr it still
    // yields one.
    const std::unique_ptr<TIdSNTP> client = panel.ClientFactory(nullptr)("global.test");
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->Port(), 12'345);
    EXPECT_EQ(client->ReceiveTimeout(), TMainPanel::kReplyWaitMs);
    EXPECT_TRUE(client->BroadcastEnabled());
    // A pool host's queries are plain SNTP.
    EXPECT_EQ(client->Authenticator(), nullptr);
}

struct TSyncMessageCase {
    // A system of nullopt means the fake gets no new reading; offered says whether keeping is on
    // offer; pointsToKeeping is the expected outcome.
    const char* name;
    TClockSetResult result;
    std::optional<TSystemClockSyncState> system;
    bool offered;
    bool pointsToKeeping;
};

void PrintTo(const TSyncMessageCase& c, std::ostream* os) {
    *os << c.name;
}

class SyncMessageTest : public MainPanelTest,
                        public ::testing::WithParamInterface<TSyncMessageCase> {};

// Only a clock that was set, that nothing keeps, and that the system could
// keep is pointed to the command: elsewhere the words are the sync's alone.
TEST_P(SyncMessageTest, ASettingPointsToKeepingWhereNothingKeepsTheClock) {
    const TSyncMessageCase& c = GetParam();
    // A case with no state leaves the fake's reading as it started.
    if (c.system) {
        fake.systemClockSync.reading = TSystemClockSync{*c.system, std::nullopt};
    }
    // An offset of two seconds, written as a fraction of a day, with the outcome's details left
    // empty.
    const TSyncReport report{TClockSetOutcome{c.result, {}}, 2.0 / 86'400, false};
    const std::string message = panel.SyncMessage(report, TKeepingOffer{c.offered, {}});
    const std::string pointer = ". Nothing keeps this clock synchronised: \"Keep synchronised\", "
                                "in the window's context menu (Shift+F10), has the system do so";
    // The expected message is the report's own text, plus the pointer only where the case calls
    // for it.
    EXPECT_EQ(message, SyncMessageText(report) + (c.pointsToKeeping ? pointer : ""));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SyncMessageTest,
    ::testing::Values(TSyncMessageCase{"SetAndNothingKeeps", TClockSetResult::Set,
                                       TSystemClockSyncState::Off, true, true},
                      TSyncMessageCase{"SetAndTheSystemSynchronises", TClockSetResult::Set,
                                       TSystemClockSyncState::Synchronised, true, false},
                      TSyncMessageCase{"SetWhereTheSystemCannotSay", TClockSetResult::Set,
                                       std::nullopt, true, false},
                      TSyncMessageCase{"SetWhereKeepingIsNotOffered", TClockSetResult::Set,
                                       TSystemClockSyncState::Off, false, false},
                      TSyncMessageCase{"NotSet", TClockSetResult::NotPermitted,
                                       TSystemClockSyncState::Off, true, false}),
    [](const ::testing::TestParamInfo<TSyncMessageCase>& param) { return param.param.name; });

} // namespace
} // namespace quorvel
