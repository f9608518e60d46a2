/*
 * Checks how Windows Time settings become one line of text: `TimeServiceSettingsLine` gives the
 * service name, then the servers or the source, then the poll interval. `PollIntervalText` words
 * an interval. `WithTimeServiceSettingsLine` adds that line under a hint only when the settings
 * were read.
 */
#include "sntp/TimeServiceSettingsLine.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using TSource = TTimeServiceSettings::TSource;

TEST(TimeServiceSettingsLineTest, TheServersAndHowOftenTheServiceAsks) {
    struct TCase {
        TTimeServiceSettings settings;
        const char* line;
    };
    // A Domain source hides both the server list and the interval, and None hides everything but
    // "set not to synchronise". A missing interval drops the "every" part. Three servers read "a,
    // b and c".
    const TCase cases[] = {
        {{"Windows Time", TSource::Servers, {"0.pool.ntp.org"}, 3600},
         "Windows Time: 0.pool.ntp.org, every hour"},
        {{"Windows Time", TSource::Servers, {"time.windows.com"}, 604'800},
         "Windows Time: time.windows.com, every week"},
        {{"Windows Time", TSource::Servers, {"a.example", "b.example", "c.example"}, std::nullopt},
         "Windows Time: a.example, b.example and c.example"},
        {{"Windows Time", TSource::Servers, {}, 3600}, "Windows Time: no server set, every hour"},
        {{"Windows Time", TSource::Domain, {"time.windows.com"}, 3600},
         "Windows Time: the domain's time source"},
        {{"Windows Time", TSource::DomainAndServers, {"a.example"}, 1800},
         "Windows Time: the domain's time source, else a.example, every 30 minutes"},
        {{"Windows Time", TSource::None, {"a.example"}, 3600},
         "Windows Time: set not to synchronise"},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(TimeServiceSettingsLine(c.settings), c.line);
    }
}

TEST(TimeServiceSettingsLineTest, AnIntervalInTheLargestUnitThatDividesIt) {
    struct TCase {
        std::int64_t intervalS;
        const char* text;
    };
    // The largest of week, day, hour or minute that divides the interval evenly is used, with no
    // number when the count is one. 5400 s is not whole hours, so it reads "90 minutes". 3601 s is
    // not whole minutes, so it stays in seconds.
    for (const TCase c :
         {TCase{3600, "every hour"}, TCase{7200, "every 2 hours"}, TCase{5400, "every 90 minutes"},
          TCase{86'400, "every day"}, TCase{172'800, "every 2 days"},
          TCase{1'209'600, "every 2 weeks"}, TCase{60, "every minute"}, TCase{45, "every 45 s"},
          TCase{3601, "every 3601 s"}}) {
        // Streaming the interval names the failing case in the test output.
        EXPECT_EQ(PollIntervalText(c.intervalS), c.text) << c.intervalS;
    }
}

TEST(TimeServiceSettingsLineTest, TheHintGetsTheLineOnlyWhereTheSettingsWereRead) {
    // With no settings the hint comes back as it was, with no trailing newline.
    EXPECT_EQ(WithTimeServiceSettingsLine("Stratum 2", std::nullopt), "Stratum 2");
    EXPECT_EQ(WithTimeServiceSettingsLine(
                  "Stratum 2",
                  TTimeServiceSettings{"Windows Time", TSource::Servers, {"0.pool.ntp.org"}, 3600}),
              "Stratum 2\nWindows Time: 0.pool.ntp.org, every hour");
}

} // namespace
} // namespace quorvel
