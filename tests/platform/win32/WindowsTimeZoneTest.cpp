#include "platform/win32/WindowsTimeZone.h"

#include "platform/win32/Win32LocalClock.h"
#include "sntp/IdGlobalProtocols.h"
#include "tests/platform/SeasonalZone.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace quorvel {
namespace {

// Local time minus UTC as Windows itself converts the present moment.
int ConversionOffsetMinutes() {
    FILETIME utcNow{};
    GetSystemTimeAsFileTime(&utcNow);
    SYSTEMTIME utc{};
    SYSTEMTIME local{};
    FileTimeToSystemTime(&utcNow, &utc);
    EXPECT_TRUE(SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local));
    FILETIME localTime{};
    SystemTimeToFileTime(&local, &localTime);
    const auto count = [](const FILETIME& t) {
        return static_cast<long long>(static_cast<unsigned long long>(t.dwHighDateTime) << 32 |
                                      t.dwLowDateTime);
    };
    const long long difference100ns = count(localTime) - count(utcNow);
    // Whole minutes, whatever the milliseconds between the two readings.
    return static_cast<int>((difference100ns + (difference100ns >= 0 ? 1 : -1) * 300'000'000LL) /
                            600'000'000LL);
}

// The offsets the zone this test runs in may have, by season; given by the
// test's runner, so that a zone wine did not take up cannot pass as UTC.
std::vector<int> ExpectedOffsets() {
    std::vector<int> offsets;
    const char* listed = std::getenv("QUORVEL_EXPECTED_OFFSETS");
    std::stringstream stream(listed != nullptr ? listed : "");
    for (std::string item; std::getline(stream, item, ',');) {
        offsets.push_back(std::stoi(item));
    }
    return offsets;
}

TEST(WindowsTimeZoneTest, OffsetIsTheOneWindowsConvertsWith) {
    const std::optional<int> offset = TWindowsTimeZone().CurrentOffsetMinutes();
    ASSERT_TRUE(offset.has_value());
    EXPECT_EQ(*offset, ConversionOffsetMinutes());
    const std::vector<int> expected = ExpectedOffsets();
    if (!expected.empty()) {
        EXPECT_TRUE(std::find(expected.begin(), expected.end(), *offset) != expected.end())
            << "offset " << *offset << " min; TZ=" << (std::getenv("TZ") ? std::getenv("TZ") : "");
    }
}

TEST(WindowsTimeZoneTest, LocalTimeOffsetIsThatOffsetInDays) {
    TWindowsTimeZone zone;
    const std::optional<int> minutes = zone.CurrentOffsetMinutes();
    ASSERT_TRUE(minutes.has_value());
    EXPECT_DOUBLE_EQ(LocalTimeOffset(zone), *minutes * 60'000.0 / 86'400'000.0);
}

TEST(WindowsTimeZoneTest, TheOffsetAtThePresentInstantIsTheCurrentOne) {
    TWindowsTimeZone zone;
    TWin32LocalClock clock;
    const std::optional<int> offset = zone.CurrentOffsetMinutes();
    ASSERT_TRUE(offset.has_value());
    const std::int64_t nowUtcMs =
        std::llround(clock.Now() * static_cast<double>(kMsPerDay)) - *offset * kMsPerMinute;
    EXPECT_EQ(zone.OffsetMinutesAt(nowUtcMs), offset);
}

// Run in the tests' own seasonal zone only, which its runner names.
TEST(WindowsTimeZoneTest, TheLastStartUpOnTheRealClockIsInTheOffsetOfItsSeason) {
    if (std::getenv("QUORVEL_SEASONAL_ZONE") == nullptr) {
        GTEST_SKIP() << "not in the seasonal zone";
    }
    TWindowsTimeZone zone;
    TWin32LocalClock clock;
    test::CheckLastStartUpAcrossASeason(clock, zone);
}

} // namespace
} // namespace quorvel
