#include "app/ZoneAuthenticators.h"

#include "app/SystemPlatform.h"
#include "nts/NtsSessions.h"

#include <set>

namespace quorvel {
namespace {

// The sessions and the connections their key exchanges make, together, so
// that a query's thread holding one keeps both.
struct TNtsPieces {
    TNtsPieces(TPlatform& platform, const std::vector<std::string>& hosts, std::uint16_t port)
        : connector(TSystemPlatform::MakeStreamConnector()),
          sessions(std::set<std::string>(hosts.begin(), hosts.end()), port, platform.resolver,
                   *connector) {}
    std::unique_ptr<IStreamConnector> connector;
    TNtsSessions sessions;
};

} // namespace

bool NtsBuiltIn() {
    return true;
}

TAuthenticatorFor MakeZoneAuthenticators(TPlatform& platform,
                                         const std::vector<std::string>& ntsHosts,
                                         std::uint16_t keyExchangePort) {
    auto pieces = std::make_shared<TNtsPieces>(platform, ntsHosts, keyExchangePort);
    return [pieces](const std::string& host) { return pieces->sessions.For(host); };
}

} // namespace quorvel
