#include "net/UdpClient.h"

#include "net/IdException.h"
#include "net/SystemErrors.h"

namespace quorvel {

TIdUDPClient::TIdUDPClient(IResolver& resolver, IDatagramSocket& sockets)
    : FResolver(resolver), FSockets(sockets) {}

TIdUDPClient::~TIdUDPClient() {
    Close();
}

bool TIdUDPClient::Active() const {
    return FSocket != kNoSocket;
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
    FSocket = ValueOrRaise(FSockets.Open());
    try {
        if (FBroadcastEnabled) {
            ApplyBroadcast();
        }
        if (!FSockets.BindToAnyPort(FSocket)) {
            throw EIdCouldNotBindSocket();
        }
    } catch (...) {
        // A socket that failed to open is no socket: Active stays false.
        Close();
        throw;
    }
}

void TIdUDPClient::Close() {
    if (Active()) {
        FSockets.Close(FSocket);
        FSocket = kNoSocket;
    }
}

void TIdUDPClient::ApplyBroadcast() {
    RaiseIfFailed(FSockets.SetBroadcast(FSocket, FBroadcastEnabled));
}

TIPv4Address TIdUDPClient::SendBuffer(std::span<const std::uint8_t> buffer) {
    const TIPv4Address address = PrepareSend();
    SendBufferTo(address, buffer);
    return address;
}

TIPv4Address TIdUDPClient::PrepareSend() {
    // Resolved at every send, so that successive queries may reach different
    // servers of a pool.
    const std::optional<TIPv4Address> address = ValueOrRaise(FResolver.Resolve(FHost));
    if (!address) {
        throw EIdSocketError::HostNotFound();
    }
    if (!Active()) {
        Open();
    }
    return *address;
}

void TIdUDPClient::SendBufferTo(TIPv4Address address, std::span<const std::uint8_t> buffer) {
    if (!Active()) {
        Open();
    }
    if (ValueOrRaise(FSockets.SendTo(FSocket, address, FPort, buffer)) != buffer.size()) {
        throw EIdNotAllBytesSent();
    }
}

std::optional<std::size_t> TIdUDPClient::ReceiveBuffer(std::span<std::uint8_t> buffer,
                                                       TIPv4Address& peerAddress,
                                                       std::uint16_t& peerPort, int waitMs) {
    peerAddress = {};
    peerPort = 0;
    if (!Active()) {
        Open();
    }
    // The same wait on every system: a negative interval is no wait anyone
    // can mean, and some systems' checks would refuse it.
    const std::optional<TReceivedDatagram> received = ValueOrRaise(FSockets.ReceiveFrom(
        FSocket, buffer, ReadinessTimeoutMs(ReceiveInterval(waitMs, FReceiveTimeout))));
    if (!received) {
        return std::nullopt;
    }
    peerAddress = received->sender;
    peerPort = received->senderPort;
    return received->size;
}

} // namespace quorvel
