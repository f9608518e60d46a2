#pragma once

#include "platform/IPv4Address.h"
#include "platform/SystemResult.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace quorvel {

// A file descriptor or a Winsock SOCKET: both fit, and both systems use -1
// (INVALID_SOCKET) for none.
using TSocketHandle = std::intptr_t;
inline constexpr TSocketHandle kNoSocket = -1;
// What a readiness wait is given for "no limit".
inline constexpr int kReadinessNoLimitMs = -1;

struct TReceivedDatagram {
    std::size_t size = 0;
    TIPv4Address sender;
    std::uint16_t senderPort = 0;
};

// The system's UDP sockets over IPv4, by handle. Each call says what the
// system said; none raises.
class IDatagramSocket {
public:
    virtual ~IDatagramSocket() = default;

    virtual TSystemResult<TSocketHandle> Open() = 0;
    // To any local address, on a port the system picks; false when none is free.
    virtual bool BindToAnyPort(TSocketHandle socket) = 0;
    virtual void Close(TSocketHandle socket) = 0;
    virtual TSystemFailure SetBroadcast(TSocketHandle socket, bool enabled) = 0;
    // How many bytes went out as one datagram.
    virtual TSystemResult<std::size_t> SendTo(TSocketHandle socket, TIPv4Address address,
                                              std::uint16_t port,
                                              std::span<const std::uint8_t> buffer) = 0;
    // Waits at most timeoutMs (kReadinessNoLimitMs: as long as it takes) for
    // one datagram and reads at most buffer.size() bytes of it into the start
    // of buffer; empty when nothing came in time.
    virtual TSystemResult<std::optional<TReceivedDatagram>>
    ReceiveFrom(TSocketHandle socket, std::span<std::uint8_t> buffer, int timeoutMs) = 0;
};

} // namespace quorvel
