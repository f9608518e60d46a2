/*
 * Checks how Windows Time registry values become TTimeServiceSettings. TimeServiceSettingsOf turns
 * the NtpServer text, the Type word and the poll interval into a source, a list of server names
 * and an optional interval. TW32TimeSettingsReading wraps a callback that fills the raw values and
 * returns a status, and a nonzero status means no reading at all.
 */
#include "platform/win32/W32TimeSettings.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using TSource = TTimeServiceSettings::TSource;

// Servers are split on runs of spaces, and each one loses its ",flags" suffix. The interval is
// kept only if some server's flags include 0x1 (written 0x1 or 0X1, so 0x9 counts) and the
// interval is nonzero. Type is matched without regard to case: NTP gives Servers, NT5DS gives
// Domain, AllSync gives DomainAndServers and NoSync gives None. Empty values give Servers with no
// servers and no interval. The name is always "Windows Time".
TEST(W32TimeSettingsTest, WhatWindowsTimeGoesByFromItsRegistry) {
    struct TCase {
        TW32TimeValues values;
        TTimeServiceSettings settings;
    };
    const TCase cases[] = {
        // Windows' own defaults: a week.
        {{"time.windows.com,0x9", "NTP", 604'800},
         {"Windows Time", TSource::Servers, {"time.windows.com"}, 604'800}},
        {{"0.pool.ntp.org,0x9", "NTP", 3600},
         {"Windows Time", TSource::Servers, {"0.pool.ntp.org"}, 3600}},
        // Without flag 0x1 on any server the service picks its own interval.
        {{"a.example,0x8  b.example", "NTP", 3600},
         {"Windows Time", TSource::Servers, {"a.example", "b.example"}, std::nullopt}},
        {{"a.example,0x8 b.example,0X1", "ntp", 900},
         {"Windows Time", TSource::Servers, {"a.example", "b.example"}, 900}},
        {{"a.example,0x9", "NTP", std::nullopt},
         {"Windows Time", TSource::Servers, {"a.example"}, std::nullopt}},
        {{"a.example,0x9", "NTP", 0},
         {"Windows Time", TSource::Servers, {"a.example"}, std::nullopt}},
        {{"time.windows.com,0x9", "NT5DS", 3600},
         {"Windows Time", TSource::Domain, {"time.windows.com"}, 3600}},
        {{"a.example,0x9", "AllSync", 3600},
         {"Windows Time", TSource::DomainAndServers, {"a.example"}, 3600}},
        {{"a.example,0x9", "NoSync", 3600}, {"Windows Time", TSource::None, {"a.example"}, 3600}},
        {{}, {"Windows Time", TSource::Servers, {}, std::nullopt}},
    };
    for (const TCase& c : cases) {
        // The server text, or "-" when it is absent, tells which case failed, since the loop has
        // no case names.
        EXPECT_EQ(TimeServiceSettingsOf(c.values), c.settings) << c.values.ntpServer.value_or("-");
    }
}

// Status 5 stands for any failing registry call, which gives nullopt. Status 0 turns the values
// the callback filled into settings.
TEST(W32TimeSettingsTest, AnUnreadableRegistryGivesNoReading) {
    TW32TimeSettingsReading unreadable([](TW32TimeValues&) { return 5U; });
    EXPECT_EQ(unreadable.Read(), std::nullopt);
    TW32TimeSettingsReading readable([](TW32TimeValues& values) {
        values = {"0.pool.ntp.org,0x9", "NTP", 3600};
        return 0U;
    });
    // Read is called again on the next line, so this only proves that a reading exists.
    ASSERT_TRUE(readable.Read());
    EXPECT_EQ(readable.Read()->servers, std::vector<std::string>{"0.pool.ntp.org"});
}

} // namespace
} // namespace quorvel
