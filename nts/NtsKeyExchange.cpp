/*
 * Runs one key exchange. Run looks up the host, then races its addresses under one absolute
 * deadline. For each socket the race yields, Exchange sends the request over TLS and reads until
 * ParseNtsKeResponse settles. Failures are thrown as ENtsError. Run catches handshake faults and
 * tries the next socket, keeping the latest to rethrow once the race runs out. RunNtsKeyExchange
 * turns any ENtsError into the TNtsFailure alternative.
 */
#include "nts/NtsKeyExchange.h"

#include "nts/ConnectionRace.h"
#include "nts/NtsError.h"
#include "nts/TlsConnection.h"

#include <array>
#include <vector>

namespace quorvel {
namespace {

// More than any honest answer: eight cookies of a few hundred bytes each.
constexpr std::size_t kMaxResponseSize = 65'536;

// Closes its socket through the connector when it leaves scope. Copying would close the socket
// twice, so it is deleted.
class TConnection {
public:
    TConnection(IStreamConnector& connector, TSocketHandle socket)
        : connector_(connector), socket_(socket) {}
    ~TConnection() { connector_.Close(socket_); }
    TConnection(const TConnection&) = delete;
    TConnection& operator=(const TConnection&) = delete;
    TSocketHandle Socket() const { return socket_; }

private:
    IStreamConnector& connector_;
    TSocketHandle socket_;
};

// Being noreturn, it lets callers skip a return after the call.
[[noreturn]] void Fail(const std::string& host, TNtsFailureReason reason, std::string detail = {},
                       std::uint16_t code = 0) {
    throw ENtsError(TNtsFailure{reason, host, std::move(detail), code, {}});
}

// Where the handshake failed, another address of the name may still serve.
bool IsHandshakeFault(TNtsFailureReason reason) {
    switch (reason) {
    case TNtsFailureReason::CertificateForOtherName:
    case TNtsFailureReason::CertificateExpired:
    case TNtsFailureReason::CertificateNotYetValid:
    case TNtsFailureReason::CertificateUntrusted:
    case TNtsFailureReason::CertificateRejected:
    case TNtsFailureReason::HandshakeFailed:
    case TNtsFailureReason::NoNtsKeyExchange:
        return true;
    // Lookup, connection, deadline and record faults end the whole exchange; only the handshake
    // reasons above move on to another address.
    default:
        return false;
    }
}

TNtsKeyExchangeResult Exchange(const std::string& host, TSocketHandle socket,
                               const TTlsConnection::TDeadline& deadline) {
    // The TLS layer gets the same absolute deadline as the race, so the handshake and reads share
    // what connecting left.
    TTlsConnection tls(socket, host, deadline);
    tls.WriteAll(BuildNtsKeRequest());
    std::vector<std::uint8_t> received;
    std::array<std::uint8_t, 4096> chunk{};
    for (;;) {
        const std::size_t read = tls.ReadSome(chunk);
        // A read of zero is taken as the server closing before its end-of-message record.
        if (read == 0) {
            Fail(host, TNtsFailureReason::ClosedEarly);
        }
        received.insert(received.end(), chunk.begin(), chunk.begin() + read);
        // The whole buffer is reparsed after each chunk; the size cap below bounds that work.
        TNtsKeParse parsed = ParseNtsKeResponse(received);
        if (TNtsFailure* failure = std::get_if<TNtsFailure>(&parsed)) {
            failure->host = host;
            throw ENtsError(std::move(*failure));
        }
        if (TNtsKeResponse* response = std::get_if<TNtsKeResponse>(&parsed)) {
            // Braced initialisers run left to right: the export with false fills clientToServer,
            // the one with true serverToClient.
            return {{tls.ExportNtsKey(false), tls.ExportNtsKey(true)},
                    std::move(*response),
                    std::nullopt};
        }
        // The cap is checked only when the answer is still incomplete, so up to 65536 + 4096 bytes
        // may arrive before it fails.
        if (received.size() > kMaxResponseSize) {
            Fail(host, TNtsFailureReason::AnswerTooLong);
        }
    }
}

TNtsKeyExchangeResult Run(const std::string& host, std::uint16_t port,
                          const TNtsKeyExchangeSystem& system, int deadlineMs) {
    // The lookup runs before the deadline is taken, so its time is not counted in deadlineMs.
    const TSystemResult<std::vector<TIPAddress>> addresses = system.resolver.Resolve(host);
    if (!addresses.Ok()) {
        Fail(host, TNtsFailureReason::LookupFailed, addresses.Error().text);
    }
    if (addresses.Value().empty()) {
        Fail(host, TNtsFailureReason::HostNotFound);
    }
    // One absolute deadline for every attempt: a later address gets only what is left, not a fresh
    // 4 s.
    const std::int64_t deadlineAtMs = system.clock.NowMs() + deadlineMs;
    TConnectionRace race(addresses.Value(), port, system.connector, system.clock, deadlineAtMs);
    std::optional<ENtsError> handshakeFault;
    for (;;) {
        TConnectionRace::TLost lost;
        const std::optional<TSocketHandle> socket = race.Next(lost);
        if (!socket) {
            // When the race runs out, a handshake fault from some address comes first, then the
            // last connect error, then the deadline.
            if (handshakeFault) {
                throw *handshakeFault;
            }
            if (lost.lastError) {
                // The port goes in as the code, which ReasonText shows.
                Fail(host, TNtsFailureReason::ConnectFailed, lost.lastError->text, port);
            }
            Fail(host, TNtsFailureReason::DeadlinePassed, "while connecting");
        }
        // Declared outside the try, so the socket closes at the end of each pass, whether Exchange
        // returned or threw.
        const TConnection connection(system.connector, *socket);
        try {
            TNtsKeyExchangeResult result =
                Exchange(host, connection.Socket(), {system.connector, system.clock, deadlineAtMs});
            // Exchange does not know the address it reached, so the race is asked for it here.
            result.reached = race.AddressOf(*socket);
            return result;
        } catch (const ENtsError& error) {
            if (!IsHandshakeFault(error.Failure().reason)) {
                throw;
            }
            // Only the latest handshake fault is kept; an earlier one is replaced.
            handshakeFault = error;
        }
    }
}

} // namespace

TNtsKeyExchangeOutcome RunNtsKeyExchange(const std::string& host, std::uint16_t port,
                                         const TNtsKeyExchangeSystem& system, int deadlineMs) {
    // The TLS steps below raise their failure where it happens, deep in a
    // read or a handshake; here, at the edge of the exchange, it becomes
    // the value the caller gets.
    try {
        return Run(host, port, system, deadlineMs);
    } catch (const ENtsError& error) {
        // Failure returns a reference; the variant gets its own copy.
        return error.Failure();
    }
}

} // namespace quorvel
