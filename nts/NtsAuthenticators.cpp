/*
 * Builds one shared session store for the listed hosts, duplicates merged, and returns a function
 * that asks it for a host's authenticator.
 */
#include "nts/NtsAuthenticators.h"

#include "nts/NtsSessions.h"

#include <set>

namespace quorvel {

TNtsAuthenticatorFor MakeNtsAuthenticators(TPlatform& platform,
                                           const std::vector<std::string>& ntsHosts,
                                           std::uint16_t keyExchangePort) {
    auto sessions = std::make_shared<TNtsSessions>(
        std::set<std::string>(ntsHosts.begin(), ntsHosts.end()), keyExchangePort,
        TNtsKeyExchangeSystem{platform.resolver, platform.streamConnector,
                              platform.monotonicClock});
    // Each copy of the function shares the sessions, keeping them alive.
    return [sessions](const std::string& host) { return sessions->For(host); };
}

} // namespace quorvel
