#include "app/NtsModule.h"
#include "app/ZoneAuthenticators.h"

#include <mutex>
#include <set>
#include <utility>

namespace quorvel {
namespace {

// An NTS server's queries while the module cannot be had: each fails with
// the reason, where the server was chosen, and none goes out unauthenticated.
class TNtsUnavailable : public INtpAuthenticator {
public:
    explicit TNtsUnavailable(std::string words) : words_(std::move(words)) {}
    TAuthenticationTarget Prepare() override {
        return TAuthenticationFailure{TAuthenticationProblem::NtsUnavailable, words_};
    }
    // Never reached: Prepare gave no target, so nothing is sealed or checked.
    std::optional<std::vector<std::uint8_t>>
    Seal(std::span<const std::uint8_t, kNtpMessageSize>) override {
        return std::nullopt;
    }
    std::size_t ReplyLimit() const override { return kNtpMessageSize; }
    TAuthenticity Check(std::span<const std::uint8_t>, const TIPAddress&) override {
        return TAuthenticity::NoRequestWaiting;
    }
    std::optional<TAuthenticationFailure> Unanswered(bool) override { return std::nullopt; }
    std::string VerifiedName() const override { return {}; }

private:
    const std::string words_;
};

// Loads the module at the first query of an NTS server, on the query's
// thread; the pool zones never load it. A module that failed to load is
// tried again at the next query, so that one put in place meanwhile serves.
class TNtsOnDemand {
public:
    TNtsOnDemand(TPlatform& platform, const std::vector<std::string>& ntsHosts,
                 std::uint16_t keyExchangePort, std::string module)
        : platform_(platform), hostList_(ntsHosts), hosts_(ntsHosts.begin(), ntsHosts.end()),
          keyExchangePort_(keyExchangePort), module_(std::move(module)) {}

    std::shared_ptr<INtpAuthenticator> For(const std::string& host) {
        if (!hosts_.contains(host)) {
            return nullptr;
        }
        return Authenticators()(host);
    }

private:
    TAuthenticatorFor Authenticators() {
        const std::lock_guard lock(mutex_);
        if (!loaded_) {
            const TNtsModuleLoad load = LoadNtsModuleOfProgram(module_);
            if (const auto* error = std::get_if<TNtsModuleError>(&load)) {
                return [words = NtsModuleErrorText(*error)](const std::string&) {
                    return std::make_shared<TNtsUnavailable>(words);
                };
            }
            loaded_ =
                std::get<TMakeNtsAuthenticators>(load)(platform_, hostList_, keyExchangePort_);
        }
        return loaded_;
    }

    TPlatform& platform_;
    const std::vector<std::string> hostList_;
    const std::set<std::string> hosts_;
    const std::uint16_t keyExchangePort_;
    const std::string module_;
    std::mutex mutex_;
    TAuthenticatorFor loaded_;
};

} // namespace

bool NtsBuiltIn() {
    return true;
}

TAuthenticatorFor MakeZoneAuthenticators(TPlatform& platform,
                                         const std::vector<std::string>& ntsHosts,
                                         std::uint16_t keyExchangePort,
                                         const std::string& ntsModule) {
    auto onDemand = std::make_shared<TNtsOnDemand>(platform, ntsHosts, keyExchangePort, ntsModule);
    return [onDemand](const std::string& host) { return onDemand->For(host); };
}

} // namespace quorvel
