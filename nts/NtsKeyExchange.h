#pragma once

#include "nts/AesSivCmac.h"
#include "nts/NtsError.h"
#include "nts/NtsKeRecords.h"
#include "platform/IPAddress.h"
#include "platform/MonotonicClock.h"
#include "platform/Resolver.h"
#include "platform/StreamConnector.h"

#include <cstdint>
#include <string>
#include <variant>

namespace quorvel {

// How long one key exchange may take, connection, handshake and records
// together, however slowly the server sends. On loopback one takes about
// 10 ms; across the world, a TCP and a TLS 1.3 round trip and the records,
// well under one second. Beyond this, the server is taken to be stalling.
inline constexpr int kNtsKeyExchangeDeadlineMs = 4'000;

struct TNtsKeys {
    TSivKey clientToServer{};
    TSivKey serverToClient{};
};

struct TNtsKeyExchangeResult {
    TNtsKeys keys;
    TNtsKeResponse response;
    // The address of the key exchange's server that the connection reached.
    std::optional<TIPAddress> reached;
};

// The keys and what the server said, or why there are none.
using TNtsKeyExchangeOutcome = std::variant<TNtsKeyExchangeResult, TNtsFailure>;

// What a key exchange uses of the system.
struct TNtsKeyExchangeSystem {
    IResolver& resolver;
    IStreamConnector& connector;
    IMonotonicClock& clock;
};

// One NTS key exchange with host:port, over TLS: the request, the server's
// records to their end, and the two keys. The host's addresses race as RFC
// 8305 has it; an address whose TLS handshake fails gives way to the next.
// The lookup comes first; all the rest ends within deadlineMs.
TNtsKeyExchangeOutcome RunNtsKeyExchange(const std::string& host, std::uint16_t port,
                                         const TNtsKeyExchangeSystem& system,
                                         int deadlineMs = kNtsKeyExchangeDeadlineMs);

} // namespace quorvel
