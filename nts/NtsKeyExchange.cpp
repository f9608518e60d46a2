#include "nts/NtsKeyExchange.h"

#include "net/IdException.h"
#include "nts/NtsError.h"
#include "nts/TlsConnection.h"

#include <array>
#include <vector>

namespace quorvel {
namespace {

// More than any honest answer: eight cookies of a few hundred bytes each.
constexpr std::size_t kMaxResponseSize = 65'536;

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

TSocketHandle Connect(const std::vector<TIPAddress>& addresses, std::uint16_t port,
                      IStreamConnector& connector, int timeoutMs) {
    std::string reason;
    for (const TIPAddress& address : addresses) {
        const TSystemResult<TSocketHandle> socket = connector.Connect(address, port, timeoutMs);
        if (socket.Ok()) {
            return socket.Value();
        }
        reason = socket.Error().text;
    }
    throw ENtsError("no connection to its port " + std::to_string(port) + " (" + reason + ")");
}

TNtsKeyExchangeResult Exchange(const std::string& host, std::uint16_t port,
                               const std::vector<TIPAddress>& addresses,
                               IStreamConnector& connector, int timeoutMs) {
    const TConnection connection(connector, Connect(addresses, port, connector, timeoutMs));
    TTlsConnection tls(connection.Socket(), host);
    tls.WriteAll(BuildNtsKeRequest());
    std::vector<std::uint8_t> received;
    std::array<std::uint8_t, 4096> chunk{};
    for (;;) {
        const std::size_t read = tls.ReadSome(chunk);
        if (read == 0) {
            throw ENtsError("the server closed the connection before its answer ended");
        }
        received.insert(received.end(), chunk.begin(), chunk.begin() + read);
        if (std::optional<TNtsKeResponse> response = ParseNtsKeResponse(received)) {
            return {{tls.ExportNtsKey(false), tls.ExportNtsKey(true)}, std::move(*response)};
        }
        if (received.size() > kMaxResponseSize) {
            throw ENtsError("the server's answer has no end");
        }
    }
}

} // namespace

TNtsKeyExchangeResult RunNtsKeyExchange(const std::string& host, std::uint16_t port,
                                        IResolver& resolver, IStreamConnector& connector,
                                        int timeoutMs) {
    const TSystemResult<std::vector<TIPAddress>> addresses = resolver.Resolve(host);
    if (!addresses.Ok()) {
        throw EIdSocketError(addresses.Error().number, addresses.Error().text);
    }
    if (addresses.Value().empty()) {
        throw EIdSocketError::HostNotFound();
    }
    // The reason comes from deep inside; the user is told what it ended.
    try {
        return Exchange(host, port, addresses.Value(), connector, timeoutMs);
    } catch (const ENtsError& error) {
        throw ENtsError("NTS key exchange with " + host + " failed: " + error.what());
    }
}

} // namespace quorvel
