#pragma once

#include "nts/NtsSession.h"
#include "platform/Resolver.h"
#include "platform/StreamConnector.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace quorvel {

// The NTS sessions of one run, one for each server that offers NTS, each
// made at its first query and kept in memory until the run ends: the
// cookies and keys of one query serve the next. Any thread may ask.
class TNtsSessions {
public:
    // Every lookup, connection, read and write of a key exchange gets at
    // most this long.
    static constexpr int kKeyExchangeTimeoutMs = 5'000;

    // The resolver and connector outlive the sessions.
    TNtsSessions(std::set<std::string> ntsHosts, std::uint16_t keyExchangePort, IResolver& resolver,
                 IStreamConnector& connector);

    // The host's session; none for a host that offers no NTS, whose queries stay plain.
    std::shared_ptr<INtpAuthenticator> For(const std::string& host);

private:
    const std::set<std::string> ntsHosts_;
    const std::uint16_t keyExchangePort_;
    IResolver& resolver_;
    IStreamConnector& connector_;
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<TNtsSession>> sessions_;
};

} // namespace quorvel
