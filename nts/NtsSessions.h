#pragma once

#include "nts/NtsSession.h"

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
    // What the system gives outlives the sessions.
    TNtsSessions(std::set<std::string> ntsHosts, std::uint16_t keyExchangePort,
                 TNtsKeyExchangeSystem system);

    // The host's session; none for a host that offers no NTS, whose queries stay plain.
    std::shared_ptr<INtpAuthenticator> For(const std::string& host);

private:
    const std::set<std::string> ntsHosts_;
    const std::uint16_t keyExchangePort_;
    const TNtsKeyExchangeSystem system_;
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<TNtsSession>> sessions_;
};

} // namespace quorvel
