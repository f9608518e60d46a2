#pragma once

#include "platform/Platform.h"
#include "sntp/NtpAuthenticator.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quorvel {

// The authenticator of a host's queries; none for a host that offers no
// NTS. Safe to call from any thread, and it keeps what it needs alive itself.
using TNtsAuthenticatorFor = std::function<std::shared_ptr<INtpAuthenticator>(const std::string&)>;

// NTS for the given hosts, their keys and cookies in memory for the run; the
// platform outlives every query.
TNtsAuthenticatorFor MakeNtsAuthenticators(TPlatform& platform,
                                           const std::vector<std::string>& ntsHosts,
                                           std::uint16_t keyExchangePort);

} // namespace quorvel
