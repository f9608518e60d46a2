// nts_query_bench HOST KE_PORT [QUERIES]: against an NTS server whose key
// exchange listens on HOST:KE_PORT and whose NTP port is 123, the median
// time of one key exchange, of one authenticated query on the cookies it
// gave, and of one plain query to the same server, each on its own.
#include "nts/NtsKeyExchange.h"
#include "nts/NtsSession.h"
#include "platform/posix/GetAddrInfoResolver.h"
#include "platform/posix/PosixDatagramSocket.h"
#include "platform/posix/PosixLocalClock.h"
#include "platform/posix/PosixStreamConnector.h"
#include "platform/posix/PosixTimeZone.h"
#include "sntp/IdSNTP.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace quorvel;

constexpr int kWaitMs = 2'000;

double MedianMicroseconds(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

// The median of runs of what, in microseconds; stops the bench when one fails.
double Time(int runs, const char* name, const std::function<bool()>& what) {
    std::vector<double> samples;
    for (int i = 0; i < runs; ++i) {
        const auto begun = std::chrono::steady_clock::now();
        if (!what()) {
            std::fprintf(stderr, "nts_query_bench: %s failed\n", name);
            std::exit(1);
        }
        samples.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begun)
                .count());
    }
    return MedianMicroseconds(samples);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s HOST KE_PORT [QUERIES]\n", argv[0]);
        return 2;
    }
    const std::string host = argv[1];
    const auto kePort = static_cast<std::uint16_t>(std::atoi(argv[2]));
    const int queries = argc > 3 ? std::max(1, std::atoi(argv[3])) : 200;
    TPosixLocalClock clock;
    TPosixTimeZone zone;
    TGetAddrInfoResolver resolver;
    TPosixDatagramSocket sockets;
    TPosixStreamConnector connector;
    TSteadyMonotonicClock waitClock;

    const auto exchange = [&] {
        return RunNtsKeyExchange(host, kePort, {resolver, connector, waitClock});
    };
    // A key exchange is rare (every eight lost replies at most): fewer runs.
    const double keyExchangeUs = Time(std::max(1, queries / 10), "key exchange", [&] {
        const TNtsKeyExchangeOutcome outcome = exchange();
        const auto* keys = std::get_if<TNtsKeyExchangeResult>(&outcome);
        return keys && !keys->response.cookies.empty();
    });

    const auto session =
        std::make_shared<TNtsSession>(host, exchange, NtsRandomBytes, [&](const std::string& name) {
            return resolver.Resolve(name);
        });
    TIdSNTP nts(clock, zone, resolver, sockets, waitClock);
    nts.SetHost(host);
    nts.SetReceiveTimeout(kWaitMs);
    nts.SetAuthenticator(session);
    nts.Ask(); // the key exchange, out of the timed queries
    const double ntsUs = Time(queries, "authenticated query", [&] {
        const TQueryOutcome result = nts.Ask();
        return result.ServerTime() && result.reply->authenticatedBy.has_value();
    });

    TIdSNTP plain(clock, zone, resolver, sockets, waitClock);
    plain.SetHost(host);
    plain.SetReceiveTimeout(kWaitMs);
    const double plainUs =
        Time(queries, "plain query", [&] { return plain.Ask().ServerTime().has_value(); });

    std::printf("queries=%d key_exchange_us=%.0f nts_query_us=%.0f plain_query_us=%.0f "
                "nts_over_plain=%.2f key_exchanges=%zu\n",
                queries, keyExchangeUs, ntsUs, plainUs, ntsUs / plainUs, session->KeyExchanges());
    return 0;
}
