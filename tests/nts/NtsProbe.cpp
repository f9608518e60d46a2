// nts_probe HOST KE_PORT [COUNT]: COUNT authenticated queries (one unless
// told) of HOST, whose NTS key exchange listens on KE_PORT, with the
// machine's own clock, zone, resolver and trusted roots, for checking the
// client against a real server from a script. Prints each query's result on
// a line of its own, with how long it took; an error ends its query, not
// the run. Exits 0 when every reply was usable and authenticated, 1 when
// one was not, 2 when a query ended in an error. Sets nothing. With
// QUORVEL_PROBE_STEPPED set, each query waits for a line on the standard
// input first, so that a script can change the server between queries. A
// query's line ends with a note of what the authenticator made of no time,
// where it made anything of it.
#include "net/IdException.h"
#include "nts/NtsKeyExchange.h"
#include "nts/NtsSession.h"
#include "platform/posix/GetAddrInfoResolver.h"
#include "platform/posix/PosixDatagramSocket.h"
#include "platform/posix/PosixLocalClock.h"
#include "platform/posix/PosixStreamConnector.h"
#include "platform/posix/PosixTimeZone.h"
#include "sntp/IdSNTP.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

namespace {

constexpr int kReplyWaitMs = 2'000;

bool ParseNumber(const char* text, unsigned& value) {
    return std::from_chars(text, text + std::strlen(text), value).ec == std::errc{};
}

} // namespace

int main(int argc, char** argv) {
    unsigned port = 0;
    unsigned count = 1;
    if ((argc != 3 && argc != 4) || !ParseNumber(argv[2], port) || port == 0 || port > 65535 ||
        (argc == 4 && (!ParseNumber(argv[3], count) || count == 0))) {
        std::fprintf(stderr, "usage: %s HOST KE_PORT [COUNT]\n", argv[0]);
        return 2;
    }
    using namespace quorvel;
    TPosixLocalClock clock;
    TPosixTimeZone zone;
    TGetAddrInfoResolver resolver;
    TPosixDatagramSocket sockets;
    TPosixStreamConnector connector;
    TSteadyMonotonicClock waitClock;
    const std::string host = argv[1];
    const auto session = std::make_shared<TNtsSession>(
        host,
        [&] {
            return RunNtsKeyExchange(host, static_cast<std::uint16_t>(port),
                                     {resolver, connector, waitClock});
        },
        NtsRandomBytes, [&](const std::string& name) { return resolver.Resolve(name); });
    TIdSNTP sntp(clock, zone, resolver, sockets, waitClock);
    sntp.SetHost(host);
    sntp.SetReceiveTimeout(kReplyWaitMs);
    sntp.SetAuthenticator(session);
    int status = 0;
    const bool stepped = std::getenv("QUORVEL_PROBE_STEPPED") != nullptr;
    for (unsigned query = 0; query < count; ++query) {
        if (std::string step; stepped && !std::getline(std::cin, step)) {
            break;
        }
        const std::int64_t startMs = waitClock.NowMs();
        const TQueryOutcome result = sntp.Ask();
        const auto elapsedMs = static_cast<long long>(waitClock.NowMs() - startMs);
        if (result.error) {
            std::printf("query=%u key_exchanges=%zu elapsed_ms=%lld error=%s\n", query + 1,
                        session->KeyExchanges(), elapsedMs, QueryErrorText(*result.error).c_str());
            status = 2;
            std::fflush(stdout);
            continue;
        }
        const TNtpSample reply = result.reply.value_or(TNtpSample{});
        const bool authenticated = reply.authenticatedBy.has_value();
        std::printf("query=%u usable=%d authenticated=%d answered=%d kiss=%s "
                    "not_authentic=%zu key_exchanges=%zu cookies=%zu adjustment_s=%.9f "
                    "delay_s=%.9f elapsed_ms=%lld%s%s\n",
                    query + 1, result.ServerTime() ? 1 : 0, authenticated ? 1 : 0,
                    result.reply ? 1 : 0, reply.kissCode.empty() ? "-" : reply.kissCode.c_str(),
                    result.rejected.Of(TReplyRejection::NotAuthentic), session->KeyExchanges(),
                    session->CookiesLeft(), reply.offsetDays * static_cast<double>(kSecondsPerDay),
                    reply.roundTripDays * static_cast<double>(kSecondsPerDay), elapsedMs,
                    result.authentication ? " note: " : "",
                    result.authentication ? result.authentication->text.c_str() : "");
        if (!result.ServerTime() || !authenticated) {
            status = std::max(status, 1);
        }
        std::fflush(stdout);
    }
    return status;
}
