/*
 * Gives each NTS host one TNtsSession, made at its first request under the lock and kept in the
 * map after, whose key exchanges and name lookups go through the stored port and system.
 */
#include "nts/NtsSessions.h"

namespace quorvel {

TNtsSessions::TNtsSessions(std::set<std::string> ntsHosts, std::uint16_t keyExchangePort,
                           TNtsKeyExchangeSystem system)
    : ntsHosts_(std::move(ntsHosts)), keyExchangePort_(keyExchangePort), system_(system) {}

std::shared_ptr<INtpAuthenticator> TNtsSessions::For(const std::string& host) {
    // ntsHosts_ never changes after construction, so it is read before the lock; only the map
    // needs it.
    if (ntsHosts_.count(host) == 0) {
        return nullptr;
    }
    const std::lock_guard lock(mutex_);
    std::shared_ptr<TNtsSession>& session = sessions_[host];
    if (!session) {
        session = std::make_shared<TNtsSession>(
            host, [this, host] { return RunNtsKeyExchange(host, keyExchangePort_, system_); },
            NtsRandomBytes,
            [this](const std::string& name) { return system_.resolver.Resolve(name); });
    }
    return session;
}

} // namespace quorvel
