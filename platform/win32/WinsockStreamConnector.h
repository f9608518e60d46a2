/*
 * Declares the Winsock implementation of IStreamConnector, a final class with no state of its own:
 * each call works only on the socket handles passed to it.
 */
#pragma once

#include "platform/StreamConnector.h"

namespace quorvel {

class TWinsockStreamConnector final : public IStreamConnector {
public:
    TSystemResult<TSocketHandle> BeginConnect(const TIPAddress& address,
                                              std::uint16_t port) override;
    TSystemResult<TSocketHandle> Connected(TSocketHandle socket) override;
    TSystemResult<std::vector<std::size_t>> Wait(std::span<const TSocketHandle> sockets,
                                                 TStreamWait wait, int timeoutMs) override;
    void Close(TSocketHandle socket) override;
};

} // namespace quorvel
