#pragma once

#include "platform/Platform.h"
#include "sntp/NtpAuthenticator.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quorvel {

// The authenticator of a zone host's queries; none for a plain host. Safe to
// call from any thread, and it keeps what it needs alive itself.
using TAuthenticatorFor = std::function<std::shared_ptr<INtpAuthenticator>(const std::string&)>;

// Whether this build speaks NTS; a build without it offers no NTS server.
bool NtsBuiltIn();

// NTS for the given hosts, its keys and cookies in memory for the run; the
// platform outlives every query. On Linux NTS is a module, ntsModule its path
// from the program's folder, loaded at the first query of one of the hosts.
TAuthenticatorFor MakeZoneAuthenticators(TPlatform& platform,
                                         const std::vector<std::string>& ntsHosts,
                                         std::uint16_t keyExchangePort,
                                         const std::string& ntsModule);

} // namespace quorvel
