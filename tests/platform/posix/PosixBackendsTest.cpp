#include "datetime/DateTimeValue.h"
#include "platform/posix/BootTimeTickCount.h"
#include "platform/posix/LookupErrorWords.h"
#include "platform/posix/PosixDatagramSocket.h"
#include "platform/posix/PosixLocalClock.h"
#include "platform/posix/ProcStatProcessorTimes.h"

#include <gtest/gtest.h>

#include <netdb.h>
#include <time.h>

#include <array>
#include <cmath>

namespace quorvel {
namespace {

// A lookup fails with Winsock's number and words for the cause, never with
// the C library's own negative code.
TEST(PosixBackendsTest, LookupErrorsHaveWinsocksNumbers) {
    const struct {
        int eaiCode;
        int number;
        const char* start;
    } cases[] = {{EAI_AGAIN, 11002, "Non-authoritative host not found."},
                 {EAI_FAIL, 11003, "A non-recoverable error"},
                 {EAI_MEMORY, 8, "Not enough memory"},
                 {EAI_FAMILY, 10047, "An address incompatible"},
                 {-9999, 11003, "A non-recoverable error"}};
    for (const auto& c : cases) {
        const TSystemError error = LookupErrorWords(c.eaiCode);
        EXPECT_EQ(error.number, c.number) << c.eaiCode;
        EXPECT_EQ(error.text.rfind(c.start, 0), 0U) << error.text;
    }
}

TEST(PosixBackendsTest, ProcessorTimesAreCumulative) {
    TProcStatProcessorTimes source;
    const auto first = source.Read();
    ASSERT_TRUE(first.has_value());
    EXPECT_LE(first->idle100ns, first->kernel100ns);
    const auto second = source.Read();
    ASSERT_TRUE(second.has_value());
    EXPECT_GE(second->idle100ns, first->idle100ns);
    EXPECT_GE(second->kernel100ns, first->kernel100ns);
    EXPECT_GE(second->user100ns, first->user100ns);
}

TEST(PosixBackendsTest, TickCountIsTheBootClockInMilliseconds) {
    timespec before{};
    clock_gettime(CLOCK_BOOTTIME, &before);
    const std::uint64_t ticks = TBootTimeTickCount().TickCount64();
    timespec after{};
    clock_gettime(CLOCK_BOOTTIME, &after);
    EXPECT_GE(ticks, static_cast<std::uint64_t>(before.tv_sec) * 1000 +
                         static_cast<std::uint64_t>(before.tv_nsec / 1'000'000));
    EXPECT_LE(ticks, static_cast<std::uint64_t>(after.tv_sec) * 1000 +
                         static_cast<std::uint64_t>(after.tv_nsec / 1'000'000));
}

TEST(PosixBackendsTest, LocalClockMatchesTheCLibrary) {
    const TDateTime now = TPosixLocalClock().Now();
    const time_t seconds = time(nullptr);
    tm local{};
    localtime_r(&seconds, &local);
    const TDateTime expected =
        DateTimeFromFields({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday}, local.tm_hour,
                           local.tm_min, local.tm_sec, 0);
    EXPECT_LT(std::fabs(now - expected) * 86'400.0, 2.0);
}

TEST(PosixBackendsTest, ThePreciseReadingIsTheSameClockFinerThanAMillisecond) {
    TPosixLocalClock clock;
    constexpr double kMsDays = 1.0 / 86'400'000;
    bool finerThanAMillisecond = false;
    for (int reading = 0; reading < 20; ++reading) {
        const TDateTime before = clock.Now();
        const TDateTime precise = clock.PreciseNow();
        const TDateTime after = clock.Now();
        // Now is cut to the millisecond, so the precise reading lies at or
        // after it and before the millisecond after the next reading.
        EXPECT_GE(precise, before - kMsDays / 1000);
        EXPECT_LT(precise, after + kMsDays);
        const double msOfPrecise = precise / kMsDays;
        finerThanAMillisecond |= std::fabs(msOfPrecise - std::round(msOfPrecise)) > 0.01;
    }
    // Twenty readings that all fall within 10 us of a whole millisecond would
    // be no clock of microseconds.
    EXPECT_TRUE(finerThanAMillisecond);
}

// A wait with nothing to read ends in its own kind of error, which the
// client tells from a failure; the calls that give nothing say they worked.
TEST(PosixBackendsTest, ASilentSocketsWaitEndsTimedOut) {
    TPosixDatagramSocket sockets;
    const TSystemResult<TSocketHandle> socket = sockets.Open(TAddressFamily::IPv4);
    ASSERT_TRUE(socket.Ok()) << socket.Error().text;
    EXPECT_TRUE(sockets.BindToAnyPort(socket.Value(), TAddressFamily::IPv4).Ok());
    EXPECT_TRUE(sockets.SetBroadcast(socket.Value(), true).Ok());
    std::array<std::uint8_t, 48> buffer{};
    const TSocketHandle handles[] = {socket.Value()};
    const TSystemResult<TReceivedDatagram> received = sockets.ReceiveFrom(handles, buffer, 20);
    ASSERT_FALSE(received.Ok());
    EXPECT_EQ(received.Error().kind, TSystemError::TKind::TimedOut);
    EXPECT_FALSE(received.Error().text.empty());
    sockets.Close(socket.Value());
}

} // namespace
} // namespace quorvel
