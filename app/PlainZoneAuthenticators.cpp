/*
 * For builds without NTS: NtsBuiltIn says false, and the authenticator made for any host is an
 * empty pointer.
 */
#include "app/ZoneAuthenticators.h"

namespace quorvel {

bool NtsBuiltIn() {
    return false;
}

TAuthenticatorFor MakeZoneAuthenticators(TPlatform&, const std::vector<std::string>&, std::uint16_t,
                                         const std::string&) {
    return [](const std::string&) { return std::shared_ptr<INtpAuthenticator>(); };
}

} // namespace quorvel
