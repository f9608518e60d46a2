#include "nts/NtsSession.h"

#include "nts/NtsError.h"
#include "nts/WipeSecret.h"

#include <openssl/rand.h>

#include <algorithm>
#include <stdexcept>

namespace quorvel {
namespace {

constexpr std::uint16_t kNtpPort = 123;

void WipeCookies(std::vector<TNtsCookie>& cookies) {
    for (TNtsCookie& cookie : cookies) {
        WipeSecret(cookie);
    }
    cookies.clear();
}

} // namespace

TNtsSession::TNtsSession(std::string host, TKeyExchange keyExchange, TRandom random, TLookup lookup)
    : host_(std::move(host)), keyExchange_(std::move(keyExchange)), random_(std::move(random)),
      lookup_(std::move(lookup)) {}

TNtsSession::~TNtsSession() {
    Drop();
}

void TNtsSession::Drop() {
    if (current_) {
        WipeSecretObject(current_->keys);
        WipeCookies(current_->cookies);
        current_.reset();
    }
    if (sealedWith_) {
        WipeSecretObject(*sealedWith_);
        sealedWith_.reset();
    }
}

TNtpTarget TNtsSession::Prepare() {
    {
        const std::lock_guard lock(mutex_);
        // What the last query found decides whether its keys still serve. A
        // NAK is acted on only now: one that came with no reply that
        // verified is the server's word that it lost the keys, or a forgery
        // that at worst costs a key exchange; one beside a verified reply
        // was a forgery. An NTP server that could not be reached may be
        // gone: the key exchange names the one to ask now.
        if (phase_ == TQueryPhase::Refused || phase_ == TQueryPhase::Unreached) {
            Drop();
        }
        // A new query: what earlier ones sent is answered no more.
        uniqueIds_.clear();
        if (sealedWith_) {
            WipeSecretObject(*sealedWith_);
            sealedWith_.reset();
        }
        phase_ = TQueryPhase::None;
        if (current_ && !current_->cookies.empty()) {
            phase_ = TQueryPhase::Prepared;
            return current_->target;
        }
    }
    // Not under the lock: the exchange may take its whole deadline, and
    // nothing else is to wait for it.
    TNtsKeyExchangeResult result = keyExchange_();
    TNtsKeResponse& response = result.response;
    const TNtpTarget target{response.ntpServer.value_or(host_),
                            response.ntpPort.value_or(kNtpPort)};
    const bool named = response.ntpServer.has_value() && *response.ntpServer != host_;
    if (named) {
        // Looked up here, so that a name that leads nowhere ends these keys
        // and says whose it was; the query looks it up again for its sockets.
        const TSystemResult<std::vector<TIPAddress>> found = lookup_(target.host);
        if (!found.Ok() || found.Value().empty()) {
            WipeSecretObject(result.keys);
            WipeCookies(response.cookies);
            const std::lock_guard lock(mutex_);
            ++keyExchanges_;
            throw ENtsError(TNtsFailure{TNtsFailureReason::NtpServerNotFound, host_,
                                        found.Ok() ? std::string() : found.Error().text, 0,
                                        target.host});
        }
    }
    const std::lock_guard lock(mutex_);
    ++keyExchanges_;
    Drop();
    current_ = TKeysAndCookies{result.keys, std::move(response.cookies), target};
    WipeSecretObject(result.keys);
    phase_ = TQueryPhase::Prepared;
    return current_->target;
}

std::vector<std::uint8_t> TNtsSession::Seal(std::span<const std::uint8_t, kNtpMessageSize> header) {
    const std::lock_guard lock(mutex_);
    if (!current_ || current_->cookies.empty()) {
        throw std::logic_error("an NTS request sealed without a cookie");
    }
    // Each cookie goes out once only, so that no two requests can be linked.
    TNtsCookie cookie = std::move(current_->cookies.back());
    current_->cookies.pop_back();
    // Enough to make the eight again; one at least, so that a full store
    // is kept full when a cookie is lost on the way.
    const std::size_t placeholders =
        std::max<std::size_t>(kNtsMaxCookies - 1 - current_->cookies.size(), 1);
    TUniqueId& uniqueId = uniqueIds_.emplace_back();
    random_(uniqueId);
    std::array<std::uint8_t, kNtsNonceSize> nonce{};
    random_(nonce);
    sealedWith_ = current_->keys;
    std::vector<std::uint8_t> request = BuildNtsRequest(
        header, {uniqueId, cookie, placeholders, current_->keys.clientToServer, nonce});
    WipeSecret(cookie);
    return request;
}

TAuthenticity TNtsSession::Check(std::span<const std::uint8_t> datagram) {
    const std::lock_guard lock(mutex_);
    if (!sealedWith_ || uniqueIds_.empty()) {
        return TAuthenticity::NoRequestWaiting;
    }
    std::vector<TNtsCookie> cookies;
    // The verdict on the request it best answers: a reason past the
    // identifier's check says more than another request's identifier.
    TAuthenticity verdict = TAuthenticity::OtherRequest;
    for (const TUniqueId& uniqueId : uniqueIds_) {
        const TAuthenticity found =
            CheckNtsReply(datagram, uniqueId, sealedWith_->serverToClient, cookies);
        if (found != TAuthenticity::OtherRequest) {
            verdict = found;
            break;
        }
    }
    if (verdict == TAuthenticity::CookieRefused) {
        // Unauthenticated, so it is only noted: the genuine reply may still
        // be on its way, and a forger must not be able to deny the time.
        if (phase_ != TQueryPhase::Answered) {
            phase_ = TQueryPhase::Refused;
        }
        return verdict;
    }
    if (verdict != TAuthenticity::Authentic) {
        return verdict;
    }
    // One answer per query: a replay of it, or a second copy, is not used again.
    uniqueIds_.clear();
    WipeSecretObject(*sealedWith_);
    sealedWith_.reset();
    phase_ = TQueryPhase::Answered;
    if (current_) {
        for (TNtsCookie& cookie : cookies) {
            if (current_->cookies.size() < kNtsMaxCookies) {
                current_->cookies.push_back(std::move(cookie));
            }
        }
    }
    WipeCookies(cookies);
    return TAuthenticity::Authentic;
}

void TNtsSession::Unreachable() {
    const std::lock_guard lock(mutex_);
    if (phase_ != TQueryPhase::Answered) {
        phase_ = TQueryPhase::Unreached;
    }
}

std::size_t TNtsSession::CookiesLeft() const {
    const std::lock_guard lock(mutex_);
    return current_ ? current_->cookies.size() : 0;
}

std::size_t TNtsSession::KeyExchanges() const {
    const std::lock_guard lock(mutex_);
    return keyExchanges_;
}

void NtsRandomBytes(std::span<std::uint8_t> bytes) {
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        throw std::runtime_error("no random bytes for NTS");
    }
}

} // namespace quorvel
