// sntp_probe HOST PORT: one query with the machine's own clock, zone and
// resolver, for checking the client against a real server from a script.
// Prints the results on one line; exits 0 for a usable reply, 1 for none,
// 2 for an error. Sets nothing. elapsed_s is the whole query as the steady
// clock saw it, the span that the round trip it reports must fit into.
#include "net/IdException.h"
#include "platform/posix/GetAddrInfoResolver.h"
#include "platform/posix/PosixDatagramSocket.h"
#include "platform/posix/PosixLocalClock.h"
#include "platform/posix/PosixTimeZone.h"
#include "sntp/IdGlobalProtocols.h"
#include "sntp/IdSNTP.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kReplyWaitMs = 2'000;
constexpr double kSecondsPerDay = 86'400.0;
// 1 January 1970 as a date-time value.
constexpr double kUnixEpochDays = 25'569.0;

} // namespace

int main(int argc, char** argv) {
    unsigned port = 0;
    if (argc != 3 ||
        std::from_chars(argv[2], argv[2] + std::strlen(argv[2]), port).ec != std::errc{} ||
        port == 0 || port > 65535) {
        std::fprintf(stderr, "usage: %s HOST PORT\n", argv[0]);
        return 2;
    }
    quorvel::TPosixLocalClock clock;
    quorvel::TPosixTimeZone zone;
    quorvel::TGetAddrInfoResolver resolver;
    quorvel::TPosixDatagramSocket sockets;
    quorvel::TSteadyMonotonicClock waitClock;
    quorvel::TIdSNTP sntp(clock, zone, resolver, sockets, waitClock);
    sntp.SetHost(argv[1]);
    sntp.SetPort(static_cast<std::uint16_t>(port));
    sntp.SetReceiveTimeout(kReplyWaitMs);
    try {
        const auto begun = std::chrono::steady_clock::now();
        const quorvel::TDateTime time = sntp.DateTime();
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - begun;
        // The server's time in seconds since 1970 UTC too, to compare with other tools.
        const double unixSeconds =
            (time - quorvel::LocalTimeOffset(zone) - kUnixEpochDays) * kSecondsPerDay;
        std::printf("datetime_days=%.9f datetime_unix_s=%.3f adjustment_s=%.6f delay_s=%.6f "
                    "elapsed_s=%.6f\n",
                    time, unixSeconds, sntp.AdjustmentTime() * kSecondsPerDay,
                    sntp.RoundTripDelay() * kSecondsPerDay, elapsed.count());
        return time != 0 ? 0 : 1;
    } catch (const quorvel::EIdException& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 2;
    }
}
