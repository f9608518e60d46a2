/*
 * Runs the Windows backends against the live system and checks that each one agrees with the API
 * it stands for. Where the answer moves with time, the backend is read between two direct calls
 * and must land between them. The tests cover the boot identity, tick count, processor times,
 * clock sync, local and precise clocks, the Windows version, the system-time privilege, UTF-8 and
 * UTF-16 conversion, and a datagram socket's timeout.
 */
#include "datetime/DateTimeValue.h"
#include "platform/win32/SystemTimesProcessorTimes.h"
#include "platform/win32/TimeAdjustmentClockSync.h"
#include "platform/win32/WideText.h"
#include "platform/win32/Win32BootIdentity.h"
#include "platform/win32/Win32ClockCalls.h"
#include "platform/win32/Win32LocalClock.h"
#include "platform/win32/Win32TickCount.h"
#include "platform/win32/WinsockDatagramSocket.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <array>
#include <cmath>

namespace quorvel {
namespace {

// Two separate objects must give the same all-digit text, so the identity cannot depend on the
// object or the moment of reading.
TEST(Win32BackendsTest, TheBootIdentityIsOneNumberForTheWholeRun) {
    const std::optional<std::string> identity = TWin32BootIdentity().Read();
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->find_first_not_of("0123456789"), std::string::npos) << *identity;
    EXPECT_EQ(TWin32BootIdentity().Read(), identity);
}

// Bracketing with direct GetTickCount64 calls shows the backend reads the same counter.
TEST(Win32BackendsTest, TickCountIsGetTickCount64) {
    const ULONGLONG before = GetTickCount64();
    const std::uint64_t ticks = TWin32TickCount().TickCount64();
    const ULONGLONG after = GetTickCount64();
    EXPECT_GE(ticks, before);
    EXPECT_LE(ticks, after);
}

// GetSystemTimes counts idle time inside kernel time, hence idle ≤ kernel. The busy loop and the
// sleep give the totals reason to grow between the two reads.
TEST(Win32BackendsTest, ProcessorTimesAreCumulativeWithIdleInsideKernel) {
    TSystemTimesProcessorTimes source;
    const auto first = source.Read();
    ASSERT_TRUE(first.has_value());
    EXPECT_LE(first->idle100ns, first->kernel100ns);
    EXPECT_GE(first->user100ns, 0);
    // Some work, so that at least one of the counters has reason to move.
    volatile double sink = 0;
    for (int i = 0; i < 20'000'000; ++i) {
        sink = sink + std::sqrt(static_cast<double>(i));
    }
    Sleep(50);
    const auto second = source.Read();
    ASSERT_TRUE(second.has_value());
    EXPECT_GE(second->idle100ns, first->idle100ns);
    EXPECT_GE(second->kernel100ns, first->kernel100ns);
    EXPECT_GE(second->user100ns, first->user100ns);
    EXPECT_LE(second->idle100ns, second->kernel100ns);
    // The sum must strictly grow, while each counter on its own may stand still.
    EXPECT_GT(second->idle100ns + second->kernel100ns + second->user100ns,
              first->idle100ns + first->kernel100ns + first->user100ns);
}

// When GetSystemTimeAdjustment reports the adjustment disabled, the backend says nothing.
// Otherwise it reports Synchronised with no error estimate. Reading the adjustment needs no
// privilege.
TEST(Win32BackendsTest, ClockSyncIsWhatTheTimeAdjustmentSaysAndNeedsNoPrivilege) {
    DWORD adjustment = 0;
    DWORD increment = 0;
    BOOL disabled = TRUE;
    ASSERT_NE(GetSystemTimeAdjustment(&adjustment, &increment, &disabled), FALSE);
    const std::optional<TSystemClockSync> sync = TTimeAdjustmentClockSync().Read();
    if (disabled != FALSE) {
        EXPECT_EQ(sync, std::nullopt);
    } else {
        EXPECT_EQ(sync, (TSystemClockSync{TSystemClockSyncState::Synchronised, std::nullopt}));
    }
}

TEST(Win32BackendsTest, LocalClockIsGetLocalTimeToTheMillisecond) {
    SYSTEMTIME before{};
    GetLocalTime(&before);
    const TDateTime now = TWin32LocalClock().Now();
    SYSTEMTIME after{};
    GetLocalTime(&after);
    // TDateTime is a count of days, so one millisecond is 1/86,400,000. Rounding both sides to
    // whole milliseconds keeps floating-point error out of the comparison.
    const auto value = [](const SYSTEMTIME& t) {
        return DateTimeFromFields({t.wYear, t.wMonth, t.wDay}, t.wHour, t.wMinute, t.wSecond,
                                  t.wMilliseconds);
    };
    const double msPerDay = 86'400'000.0;
    EXPECT_GE(std::llround(now * msPerDay), std::llround(value(before) * msPerDay));
    EXPECT_LE(std::llround(now * msPerDay), std::llround(value(after) * msPerDay));
}

TEST(Win32BackendsTest, ThePreciseReadingIsTheSameClockAsGetLocalTime) {
    DWORD increment = 0;
    DWORD adjustment = 0;
    BOOL adjustmentDisabled = FALSE;
    ASSERT_TRUE(GetSystemTimeAdjustment(&adjustment, &increment, &adjustmentDisabled));
    TWin32LocalClock clock;
    const TDateTime before = clock.Now();
    const TDateTime precise = clock.PreciseNow();
    const TDateTime after = clock.Now();
    // msDays is one millisecond in days, and msDays / 1000 is one microsecond. increment is in
    // 100-ns units, and a day has 864,000,000,000 of them. For example, an increment of 156,250
    // allows 15.625 ms of lag.
    const double msDays = 1.0 / 86'400'000;
    // GetLocalTime may lag the precise clock by up to one timer tick
    // (increment, in 100-ns units) and is cut to the millisecond.
    EXPECT_GE(precise, before - msDays / 1000);
    EXPECT_LT(precise, after + msDays + increment / 864'000'000'000.0);
}

// Without a manifest, GetVersionExW may report an older version than the real one, never a newer
// one. Versions are compared as major × 100 + minor, so 10.0 is 1000 and 6.2 is 602.
TEST(Win32BackendsTest, VersionIsTheRunningNtSystem) {
    const TWindowsVersion version = RunningWindowsVersion();
    EXPECT_EQ(version.platformId, static_cast<std::uint32_t>(VER_PLATFORM_WIN32_NT));
    // The manifest-free answer is never newer than the truth.
    OSVERSIONINFOW told{};
    told.dwOSVersionInfoSize = sizeof told;
#ifdef _MSC_VER
#pragma warning(suppress : 4996) // deprecated, for its lie
#endif
    ASSERT_TRUE(GetVersionExW(&told));
    EXPECT_GE(version.majorVersion * 100 + version.minorVersion,
              told.dwMajorVersion * 100 + told.dwMinorVersion);
    EXPECT_GE(version.majorVersion, 6U);
}

// The backend's TPrivilegeId must hold the same LUID halves that LookupPrivilegeValueW gives for
// the same name.
TEST(Win32BackendsTest, PrivilegeNameIsTheSystems) {
    EXPECT_STREQ(kSystemtimePrivilegeName, SE_SYSTEMTIME_NAME);
    TPrivilegeId id{};
    ASSERT_TRUE(SystemClockCalls().lookupPrivilegeValue(kSystemtimePrivilegeName, id));
    LUID luid{};
    ASSERT_TRUE(LookupPrivilegeValueW(nullptr, SE_SYSTEMTIME_NAME, &luid));
    EXPECT_EQ(id, (TPrivilegeId{luid.LowPart, luid.HighPart}));
}

// The UTF-8 bytes C3 A4 are ä (U+00E4). A lone high surrogate D800 must come out as EF BF BD
// (U+FFFD), and the "b" after it must be kept.
TEST(Win32BackendsTest, WideTextRoundTripsUtf8) {
    const std::string text = "21.10.2016 午後 9:05 \xC3\xA4";
    const std::wstring wide = WideFromUtf8(text);
    EXPECT_EQ(wide, L"21.10.2016 \u5348\u5F8C 9:05 \u00E4");
    EXPECT_EQ(Utf8FromWide(wide), text);
    EXPECT_EQ(Utf8FromWide(L""), "");
    // A lone surrogate is no text; it must not vanish silently with what follows.
    EXPECT_EQ(Utf8FromWide(std::wstring(L"a\xD800"
                                        L"b")),
              "a\xEF\xBF\xBD"
              "b");
}

// A wait with nothing to read ends in its own kind of error, which the
// client tells from a failure; the calls that give nothing say they worked.
TEST(Win32BackendsTest, ASilentSocketsWaitEndsTimedOut) {
    // Opens an IPv4 socket, binds it to any port and waits 20 for a datagram that never comes. The
    // wait must end in the TimedOut kind, carrying Winsock's WSAETIMEDOUT, 10060.
    TWinsockDatagramSocket sockets;
    const TSystemResult<TSocketHandle> socket = sockets.Open(TAddressFamily::IPv4);
    ASSERT_TRUE(socket.Ok()) << socket.Error().text;
    EXPECT_TRUE(sockets.BindToAnyPort(socket.Value(), TAddressFamily::IPv4).Ok());
    EXPECT_TRUE(sockets.SetBroadcast(socket.Value(), true).Ok());
    std::array<std::uint8_t, 48> buffer{};
    const TSocketHandle handles[] = {socket.Value()};
    const TSystemResult<TReceivedDatagram> received = sockets.ReceiveFrom(handles, buffer, 20);
    ASSERT_FALSE(received.Ok());
    // Winsock's own number for it: wine has no words for it to compare.
    EXPECT_EQ(received.Error().kind, TSystemError::TKind::TimedOut);
    EXPECT_EQ(received.Error().number, 10060);
    // Closed only when every ASSERT above has passed. An early failure leaves the socket to the
    // end of the process.
    sockets.Close(socket.Value());
}

} // namespace
} // namespace quorvel
