/*
 * Declares the POSIX stream connector: Connect to an address and port within a timeout, and Close.
 */
#pragma once

#include "platform/StreamConnector.h"

namespace quorvel {

class TPosixStreamConnector final : public IStreamConnector {
public:
    TSystemResult<TSocketHandle> Connect(const TIPAddress& address, std::uint16_t port,
                                         int timeoutMs) override;
    void Close(TSocketHandle socket) override;
};

} // namespace quorvel
