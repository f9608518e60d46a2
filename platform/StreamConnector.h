#pragma once

#include "platform/DatagramSocket.h"
#include "platform/IPAddress.h"
#include "platform/SystemResult.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quorvel {

enum class TStreamWait { Readable, Writable };

// TCP connections over IPv4 or IPv6, by handle, for a protocol library that
// reads and writes the socket itself. Nothing here blocks: connections are
// begun, then waited for, several at once, so that the caller can race a
// name's addresses and hold every step to one deadline of its own. Each call
// says what the system said.
class IStreamConnector {
public:
    virtual ~IStreamConnector() = default;
    // A socket that never blocks, connecting to address:port. A refusal may
    // come here at once, or later from Connected.
    virtual TSystemResult<TSocketHandle> BeginConnect(const TIPAddress& address,
                                                      std::uint16_t port) = 0;
    // After Wait found a begun connection writable: the socket when it is
    // connected, the system's error when it failed.
    virtual TSystemResult<TSocketHandle> Connected(TSocketHandle socket) = 0;
    // At most timeoutMs (at least 0) until some of the sockets are ready as
    // asked, or a connection among them failed: their indexes into sockets,
    // none when the time ran out.
    virtual TSystemResult<std::vector<std::size_t>> Wait(std::span<const TSocketHandle> sockets,
                                                         TStreamWait wait, int timeoutMs) = 0;
    virtual void Close(TSocketHandle socket) = 0;
};

} // namespace quorvel
