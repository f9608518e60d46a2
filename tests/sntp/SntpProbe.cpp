// sntp_probe HOST PORT [COUNT]: COUNT queries (one unless told) with the
// machine's own clock, zone and resolver, for checking the client against a
// real server from a script. Prints each query's results on a line of its
// own; exits 0 when every reply was usable, 1 when one was not, 2 for an
// error. Sets nothing. elapsed_s is the whole query as the steady clock saw
// it, the span that the round trip it reports must fit into; stamp_step_s is
// the finest step of the exchange's stamps: the system clock's resolution or
// that of a date-time value of now, whichever is coarser.
#include "net/AddressText.h"
#include "net/IdException.h"
#include "platform/posix/GetAddrInfoResolver.h"
#include "platform/posix/PosixDatagramSocket.h"
#include "platform/posix/PosixLocalClock.h"
#include "platform/posix/PosixTimeZone.h"
#include "sntp/IdGlobalProtocols.h"
#include "sntp/IdSNTP.h"

#include <time.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kReplyWaitMs = 2'000;
constexpr double kSecondsPerDay = 86'400.0;
// 1 January 1970 as a date-time value.
constexpr double kUnixEpochDays = 25'569.0;

bool ParseNumber(const char* text, unsigned& value) {
    return std::from_chars(text, text + std::strlen(text), value).ec == std::errc{};
}

double StampStepSeconds(double dateTime) {
    timespec resolution{};
    ::clock_getres(CLOCK_REALTIME, &resolution);
    const double clockStep =
        static_cast<double>(resolution.tv_sec) + static_cast<double>(resolution.tv_nsec) / 1e9;
    const double valueStep = (std::nextafter(dateTime, INFINITY) - dateTime) * kSecondsPerDay;
    return std::max(clockStep, valueStep);
}

} // namespace

int main(int argc, char** argv) {
    unsigned port = 0;
    unsigned count = 1;
    if ((argc != 3 && argc != 4) || !ParseNumber(argv[2], port) || port == 0 || port > 65535 ||
        (argc == 4 && (!ParseNumber(argv[3], count) || count == 0))) {
        std::fprintf(stderr, "usage: %s HOST PORT [COUNT]\n", argv[0]);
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
    int status = 0;
    for (unsigned query = 0; query < count; ++query) {
        const auto begun = std::chrono::steady_clock::now();
        const quorvel::TQueryOutcome result = sntp.Ask();
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - begun;
        if (result.error) {
            std::fprintf(stderr, "%s\n", quorvel::QueryErrorText(*result.error).c_str());
            return 2;
        }
        const quorvel::TDateTime time = result.ServerTime().value_or(0);
        const quorvel::TNtpSample reply = result.reply.value_or(quorvel::TNtpSample{});
        // The server's time in seconds since 1970 UTC too, to compare with other tools.
        const double unixSeconds =
            (time - quorvel::LocalTimeOffset(zone) - kUnixEpochDays) * kSecondsPerDay;
        std::printf("datetime_days=%.12f datetime_unix_s=%.6f adjustment_s=%.9f "
                    "delay_s=%.9f elapsed_s=%.9f stamp_step_s=%.9f server=%s\n",
                    time, unixSeconds, reply.offsetDays * kSecondsPerDay,
                    reply.roundTripDays * kSecondsPerDay, elapsed.count(),
                    StampStepSeconds(reply.stamps.destination),
                    result.server ? quorvel::AddressText(*result.server).c_str() : "none");
        if (time == 0) {
            status = 1;
        }
    }
    return status;
}
