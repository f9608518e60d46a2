// nts_probe HOST KE_PORT [COUNT]: COUNT authenticated queries (one unless
// told) of HOST, whose NTS key exchange listens on KE_PORT, with the
// machine's own clock, zone, resolver and trusted roots, for checking the
// client against a real server from a script. Prints each query's result on
// a line of its own, with how long it took; an error ends its query, not
// the run. Exits 0 when every reply was usable and authenticated, 1 when
// one was not, 2 when a query ended in an error. Sets nothing.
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
#include <cstring>
#include <memory>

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
    for (unsigned query = 0; query < count; ++query) {
        const std::int64_t startMs = waitClock.NowMs();
        try {
            const TDateTime time = sntp.DateTime();
            std::printf("query=%u usable=%d authenticated=%d answered=%d kiss=%s "
                        "not_authentic=%zu key_exchanges=%zu cookies=%zu adjustment_s=%.9f "
                        "delay_s=%.9f elapsed_ms=%lld\n",
                        query + 1, time != 0 ? 1 : 0, sntp.LastQueryAuthenticated() ? 1 : 0,
                        sntp.LastQueryAnswered() ? 1 : 0,
                        sntp.KissCode().empty() ? "-" : sntp.KissCode().c_str(),
                        sntp.RejectedDatagrams(TReplyRejection::NotAuthentic),
                        session->KeyExchanges(), session->CookiesLeft(),
                        sntp.AdjustmentTime() * static_cast<double>(kSecondsPerDay),
                        sntp.RoundTripDelay() * static_cast<double>(kSecondsPerDay),
                        static_cast<long long>(waitClock.NowMs() - startMs));
            if (time == 0 || !sntp.LastQueryAuthenticated()) {
                status = std::max(status, 1);
            }
        } catch (const EIdException& error) {
            std::printf("query=%u key_exchanges=%zu elapsed_ms=%lld error=%s\n", query + 1,
                        session->KeyExchanges(),
                        static_cast<long long>(waitClock.NowMs() - startMs), error.what());
            status = 2;
        }
        std::fflush(stdout);
    }
    return status;
}
