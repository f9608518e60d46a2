#include "nts/NtsSession.h"

#include <openssl/rand.h>

#include <algorithm>
#include <stdexcept>

namespace quorvel {
namespace {

constexpr std::uint16_t kNtpPort = 123;

} // namespace

TNtsSession::TNtsSession(std::string host, TKeyExchange keyExchange, TRandom random)
    : host_(std::move(host)), keyExchange_(std::move(keyExchange)), random_(std::move(random)) {}

TNtpTarget TNtsSession::Prepare() {
    {
        const std::lock_guard lock(mutex_);
        // A new query: what earlier ones sent is answered no more.
        uniqueIds_.clear();
        sealedWith_.reset();
        if (current_ && !current_->cookies.empty()) {
            return current_->target;
        }
    }
    // Not under the lock: the exchange may take its whole time-out, and
    // nothing else is to wait for it.
    TNtsKeyExchangeResult result = keyExchange_();
    const std::lock_guard lock(mutex_);
    ++keyExchanges_;
    TNtsKeResponse& response = result.response;
    current_ = TKeysAndCookies{
        result.keys, std::move(response.cookies),
        TNtpTarget{response.ntpServer.value_or(host_), response.ntpPort.value_or(kNtpPort)}};
    return current_->target;
}

std::vector<std::uint8_t> TNtsSession::Seal(std::span<const std::uint8_t, kNtpMessageSize> header) {
    const std::lock_guard lock(mutex_);
    if (!current_ || current_->cookies.empty()) {
        throw std::logic_error("an NTS request sealed without a cookie");
    }
    // Each cookie goes out once only, so that no two requests can be linked.
    const TNtsCookie cookie = std::move(current_->cookies.back());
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
    return BuildNtsRequest(header,
                           {uniqueId, cookie, placeholders, current_->keys.clientToServer, nonce});
}

TAuthenticity TNtsSession::Check(std::span<const std::uint8_t> datagram) {
    const std::lock_guard lock(mutex_);
    if (!sealedWith_) {
        return TAuthenticity::NotAuthentic;
    }
    std::vector<TNtsCookie> cookies;
    TNtsReplyCheck verdict = TNtsReplyCheck::NotAuthentic;
    for (const TUniqueId& uniqueId : uniqueIds_) {
        verdict = CheckNtsReply(datagram, uniqueId, sealedWith_->serverToClient, cookies);
        if (verdict != TNtsReplyCheck::NotAuthentic) {
            break;
        }
    }
    if (verdict == TNtsReplyCheck::NotAuthentic) {
        return TAuthenticity::NotAuthentic;
    }
    // One answer per query: a replay of it, or a second copy, is not used again.
    uniqueIds_.clear();
    sealedWith_.reset();
    if (verdict == TNtsReplyCheck::CookieRefused) {
        // Its keys are of no more use: the next query starts afresh.
        current_.reset();
        return TAuthenticity::Refused;
    }
    if (current_) {
        for (TNtsCookie& cookie : cookies) {
            if (current_->cookies.size() < kNtsMaxCookies) {
                current_->cookies.push_back(std::move(cookie));
            }
        }
    }
    return TAuthenticity::Authentic;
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
