#include "app/ZoneAuthenticators.h"

#include "nts/NtsAuthenticators.h"

namespace quorvel {

bool NtsBuiltIn() {
    return true;
}

// One program file: NTS linked in, as on Windows.
TAuthenticatorFor MakeZoneAuthenticators(TPlatform& platform,
                                         const std::vector<std::string>& ntsHosts,
                                         std::uint16_t keyExchangePort, const std::string&) {
    return MakeNtsAuthenticators(platform, ntsHosts, keyExchangePort);
}

} // namespace quorvel
