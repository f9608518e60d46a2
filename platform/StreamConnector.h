#pragma once

#include "platform/DatagramSocket.h"
#include "platform/IPAddress.h"
#include "platform/SystemResult.h"

#include <cstdint>

namespace quorvel {

// TCP connections over IPv4 or IPv6, by handle, for a protocol library that reads
// and writes the socket itself. Each call says what the system said.
class IStreamConnector {
public:
    virtual ~IStreamConnector() = default;
    // Connected within timeoutMs, or the system's error (ETIMEDOUT when the
    // time ran out). Every read and write on the connection then gives up
    // after timeoutMs too, so that a server that stops answering holds
    // nothing for long.
    virtual TSystemResult<TSocketHandle> Connect(const TIPAddress& address, std::uint16_t port,
                                                 int timeoutMs) = 0;
    virtual void Close(TSocketHandle socket) = 0;
};

} // namespace quorvel
