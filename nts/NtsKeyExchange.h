#pragma once

#include "nts/AesSivCmac.h"
#include "nts/NtsKeRecords.h"
#include "platform/Resolver.h"
#include "platform/StreamConnector.h"

#include <cstdint>
#include <string>

namespace quorvel {

struct TNtsKeys {
    TSivKey clientToServer{};
    TSivKey serverToClient{};
};

struct TNtsKeyExchangeResult {
    TNtsKeys keys;
    TNtsKeResponse response;
};

// One NTS key exchange with host:port, over TLS: the request, the server's
// records to their end, and the two keys. The host's addresses are tried in
// the resolver's order until one takes the connection; the name lookup,
// each connection and every read and write get at most timeoutMs. Raises ENtsError
// ("NTS key exchange with HOST failed: ...") for what went wrong, and the
// lookup's own errors as they are.
TNtsKeyExchangeResult RunNtsKeyExchange(const std::string& host, std::uint16_t port,
                                        IResolver& resolver, IStreamConnector& connector,
                                        int timeoutMs);

} // namespace quorvel
