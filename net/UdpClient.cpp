#include "net/UdpClient.h"

#include "net/IdException.h"
#include "net/SystemErrors.h"

namespace quorvel {

TIdUDPClient::TIdUDPClient(IResolver& resolver, IDatagramSocket& sockets)
    : FResolver(resolver), FSockets(sockets) {}

TIdUDPClient::~TIdUDPClient() {
    Close();
}

namespace {

std::size_t Index(TAddressFamily family) {
    return family == TAddressFamily::IPv6 ? 1 : 0;
}

} // namespace

bool TIdUDPClient::Active() const {
    return FSocket[0] != kNoSocket || FSocket[1] != kNoSocket;
}

void TIdUDPClient::SetActive(bool active) {
    if (active && !Active()) {
        Open();
    } else if (!active) {
        Close();
    }
}

void TIdUDPClient::SetBroadcastEnabled(bool enabled) {
    FBroadcastEnabled = enabled;
    if (Active()) {
        ApplyBroadcast();
    }
}

void TIdUDPClient::Open() {
    try {
        OpenFamily(TAddressFamily::IPv4);
        OpenFamily(TAddressFamily::IPv6);
        if (!Active()) {
            // A system with neither family: say what the first one said.
            RaiseSystemError(*FFamilyMissing[0]);
        }
    } catch (...) {
        // A client that failed to open has no socket: Active stays false.
        Close();
        throw;
    }
}

void TIdUDPClient::OpenFamily(TAddressFamily family) {
    const std::size_t index = Index(family);
    FFamilyMissing[index].reset();
    const TSystemResult<TSocketHandle> opened = FSockets.Open(family);
    if (!opened.Ok()) {
        if (opened.Error().kind == TSystemError::TKind::FamilyNotSupported) {
            FFamilyMissing[index] = opened.Error();
            return;
        }
        RaiseSystemError(opened.Error());
    }
    FSocket[index] = opened.Value();
    if (FBroadcastEnabled && family == TAddressFamily::IPv4) {
        RaiseIfFailed(FSockets.SetBroadcast(FSocket[index], true));
    }
    if (const TSystemResult<void> bound = FSockets.BindToAnyPort(FSocket[index], family);
        !bound.Ok()) {
        throw EIdCouldNotBindSocket(bound.Error().number, bound.Error().text);
    }
}

void TIdUDPClient::Close() {
    for (TSocketHandle& socket : FSocket) {
        if (socket != kNoSocket) {
            FSockets.Close(socket);
            socket = kNoSocket;
        }
    }
}

// IPv6 has no broadcast: the setting is the IPv4 socket's alone, and some
// systems refuse it on an IPv6 socket.
void TIdUDPClient::ApplyBroadcast() {
    const TSocketHandle socket = FSocket[Index(TAddressFamily::IPv4)];
    if (socket != kNoSocket) {
        RaiseIfFailed(FSockets.SetBroadcast(socket, FBroadcastEnabled));
    }
}

std::vector<TSocketHandle> TIdUDPClient::OpenSockets() const {
    std::vector<TSocketHandle> open;
    for (const TSocketHandle socket : FSocket) {
        if (socket != kNoSocket) {
            open.push_back(socket);
        }
    }
    return open;
}

TIPAddress TIdUDPClient::SendBuffer(std::span<const std::uint8_t> buffer) {
    const std::vector<TIPAddress> addresses = PrepareSend();
    for (std::size_t i = 0;; ++i) {
        try {
            SendBufferTo(addresses[i], buffer);
            return addresses[i];
        } catch (const EIdException&) {
            if (i + 1 == addresses.size()) {
                throw;
            }
        }
    }
}

std::vector<TIPAddress> TIdUDPClient::PrepareSend(const std::string& host) {
    // Resolved at every send, so that successive queries may reach different
    // servers of a pool.
    std::vector<TIPAddress> addresses = ValueOrRaise(FResolver.Resolve(host));
    if (addresses.empty()) {
        throw EIdSocketError::HostNotFound();
    }
    if (!Active()) {
        Open();
    }
    return addresses;
}

void TIdUDPClient::SendBufferTo(const TIPAddress& address, std::uint16_t port,
                                std::span<const std::uint8_t> buffer) {
    if (!Active()) {
        Open();
    }
    const std::size_t index = Index(address.family);
    if (FSocket[index] == kNoSocket) {
        // The system has no socket of the address's family.
        RaiseSystemError(*FFamilyMissing[index]);
    }
    if (ValueOrRaise(FSockets.SendTo(FSocket[index], address, port, buffer)) != buffer.size()) {
        throw EIdNotAllBytesSent();
    }
}

std::optional<std::size_t> TIdUDPClient::ReceiveBuffer(std::span<std::uint8_t> buffer,
                                                       TIPAddress& peerAddress,
                                                       std::uint16_t& peerPort, int waitMs) {
    peerAddress = {};
    peerPort = 0;
    if (!Active()) {
        Open();
    }
    // The same wait on every system: a negative interval is no wait anyone
    // can mean, and some systems' checks would refuse it.
    const std::vector<TSocketHandle> sockets = OpenSockets();
    const TSystemResult<TReceivedDatagram> received = FSockets.ReceiveFrom(
        sockets, buffer, ReadinessTimeoutMs(ReceiveInterval(waitMs, FReceiveTimeout)));
    if (!received.Ok() && received.Error().kind == TSystemError::TKind::TimedOut) {
        return std::nullopt;
    }
    const TReceivedDatagram& datagram = ValueOrRaise(received);
    peerAddress = datagram.sender;
    peerPort = datagram.senderPort;
    return datagram.size;
}

} // namespace quorvel
