#include "nts/NtsSessions.h"

namespace quorvel {

TNtsSessions::TNtsSessions(std::set<std::string> ntsHosts, std::uint16_t keyExchangePort,
                           IResolver& resolver, IStreamConnector& connector)
    : ntsHosts_(std::move(ntsHosts)), keyExchangePort_(keyExchangePort), resolver_(resolver),
      connector_(connector) {}

std::shared_ptr<INtpAuthenticator> TNtsSessions::For(const std::string& host) {
    if (ntsHosts_.count(host) == 0) {
        return nullptr;
    }
    const std::lock_guard lock(mutex_);
    std::shared_ptr<TNtsSession>& session = sessions_[host];
    if (!session) {
        session = std::make_shared<TNtsSession>(
            host,
            [this, host] {
                return RunNtsKeyExchange(host, keyExchangePort_, resolver_, connector_,
                                         kKeyExchangeTimeoutMs);
            },
            NtsRandomBytes);
    }
    return session;
}

} // namespace quorvel
