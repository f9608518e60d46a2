#include "sntp/InternetClockSchedule.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

constexpr std::uint64_t kSecond = 1000;
constexpr double kDay = 86'400'000.0;

// Drives the schedule once a second as the refresh does, with a reply for each query sent.
struct TScheduleDriver {
    TInternetClockSchedule schedule;
    std::uint64_t nowMs = 5'000'000;
    std::vector<std::uint64_t> sentAtSeconds;

    void Run(int seconds, bool usable, const std::string& host = "zone") {
        for (int i = 0; i < seconds; ++i, nowMs += kSecond) {
            if (schedule.QueryDue(host, nowMs)) {
                schedule.QuerySent(host, nowMs);
                sentAtSeconds.push_back(nowMs / kSecond);
                usable ? schedule.ReplyUsable(40'000.0, nowMs) : schedule.ReplyUnusable();
            }
        }
    }
};

TEST(InternetClockScheduleTest, AsksAtOnceThenEverySixtyFourSeconds) {
    TScheduleDriver d;
    d.Run(200, true);
    EXPECT_EQ(d.sentAtSeconds, (std::vector<std::uint64_t>{5000, 5064, 5128, 5192}));
}

TEST(InternetClockScheduleTest, BacksOffUpToTheLimitAndResetsOnAUsableReply) {
    TScheduleDriver d;
    d.Run(4000, false);
    std::vector<std::uint64_t> gaps;
    for (std::size_t i = 1; i < d.sentAtSeconds.size(); ++i) {
        gaps.push_back(d.sentAtSeconds[i] - d.sentAtSeconds[i - 1]);
    }
    EXPECT_EQ(gaps, (std::vector<std::uint64_t>{128, 256, 512, 1024, 1024, 1024}));
    const std::uint64_t last = d.sentAtSeconds.back();
    d.sentAtSeconds.clear();
    d.Run(1024 + 130, true); // the server answers again
    EXPECT_EQ(d.sentAtSeconds, (std::vector<std::uint64_t>{last + 1024, last + 1088, last + 1152}));
}

// A test build's shorter spacing keeps the same rule: sixteen times it at
// most, kept across a change of host, and back to it on a usable reply.
TEST(InternetClockScheduleTest, AShortenedSpacingBacksOffInTheSameProportion) {
    TScheduleDriver d;
    d.schedule = TInternetClockSchedule{2 * kSecond};
    d.Run(100, false);
    std::vector<std::uint64_t> gaps;
    for (std::size_t i = 1; i < d.sentAtSeconds.size(); ++i) {
        gaps.push_back(d.sentAtSeconds[i] - d.sentAtSeconds[i - 1]);
    }
    EXPECT_EQ(gaps, (std::vector<std::uint64_t>{4, 8, 16, 32, 32}));
    d.sentAtSeconds.clear();
    d.Run(40, true, "another"); // a new host: asked at once, then every 2 s
    EXPECT_EQ(d.sentAtSeconds.size(), 20U);
    EXPECT_EQ(d.schedule.SpacingMs(), 2 * kSecond);
}

TEST(InternetClockScheduleTest, AnErrorBacksOffWithoutAReply) {
    TInternetClockSchedule s;
    s.QuerySent("zone", 0);
    s.ReplyUsable(40'000.0, 0);
    s.QuerySent("zone", 64 * kSecond); // raised an error: no reply is recorded
    EXPECT_EQ(s.SpacingMs(), 128 * kSecond);
    EXPECT_FALSE(s.QueryDue("zone", (64 + 127) * kSecond));
    // What the latest usable reply said is still carried forward.
    ASSERT_TRUE(s.Shown(100 * kSecond).has_value());
    EXPECT_DOUBLE_EQ(*s.Shown(100 * kSecond), 40'000.0 + 100 * kSecond / kDay);
}

TEST(InternetClockScheduleTest, ShowsTheLatestReplyCarriedForward) {
    TInternetClockSchedule s;
    EXPECT_FALSE(s.Shown(0).has_value());
    s.QuerySent("zone", 1000);
    s.ReplyUsable(42'664.5, 1200);
    EXPECT_DOUBLE_EQ(*s.Shown(1200), 42'664.5);
    EXPECT_DOUBLE_EQ(*s.Shown(1200 + 63'000), 42'664.5 + 63'000 / kDay);
    s.QuerySent("zone", 65'000);
    s.ReplyUnusable();
    EXPECT_EQ(*s.Shown(66'000), 0.0);
}

TEST(InternetClockScheduleTest, AnotherHostStartsAfresh) {
    TInternetClockSchedule s;
    s.QuerySent("europe", 0);
    s.ReplyUnusable();
    EXPECT_FALSE(s.QueryDue("europe", 10 * kSecond));
    EXPECT_TRUE(s.QueryDue("asia", 10 * kSecond));
    s.QuerySent("asia", 10 * kSecond);
    EXPECT_FALSE(s.Shown(10 * kSecond).has_value());
    s.ReplyUsable(40'000.0, 10 * kSecond);
    EXPECT_EQ(s.SpacingMs(), TInternetClockSchedule::kMinSpacingMs);
}

TEST(InternetClockScheduleTest, SwitchingOnAsksAgainButNotWithinFifteenSeconds) {
    TInternetClockSchedule s;
    s.QuerySent("zone", 0);
    s.ReplyUnusable(); // backed off to 128 s
    s.ClockOff();
    EXPECT_FALSE(s.QueryDue("zone", 14 * kSecond));
    EXPECT_TRUE(s.QueryDue("zone", 15 * kSecond));
    s.QuerySent("zone", 15 * kSecond);
    EXPECT_FALSE(s.QueryDue("zone", 40 * kSecond)); // asked once for that switch-on
    EXPECT_EQ(s.SpacingMs(), 256 * kSecond);        // the back-off is kept
}

} // namespace
} // namespace quorvel
