#include "nts/NtsSession.h"

#include "nts/NtsError.h"
#include "nts/WipeSecret.h"

#include <openssl/rand.h>

#include <algorithm>
#include <stdexcept>

namespace quorvel {
namespace {

constexpr std::uint16_t kNtpPort = 123;
// What a reply holds besides its cookies: the header, the identifier's
// field, the authenticator's field with its lengths, nonce and tag.
constexpr std::size_t kReplyFixedSize = kNtpMessageSize +
                                        (kExtensionFieldHeaderSize + kNtsUniqueIdentifierSize) +
                                        kExtensionFieldHeaderSize + 4 + kNtsNonceSize + 16;
// Room for what a server may add that no client asks for: a longer nonce,
// fields of its own, padding.
constexpr std::size_t kReplySlack = 1'024;

void WipeCookies(std::vector<TNtsCookie>& cookies) {
    for (TNtsCookie& cookie : cookies) {
        WipeSecret(cookie);
    }
    cookies.clear();
}

std::size_t LongestCookie(const std::vector<TNtsCookie>& cookies) {
    std::size_t longest = 0;
    for (const TNtsCookie& cookie : cookies) {
        longest = std::max(longest, cookie.size());
    }
    return longest;
}

std::size_t CookieFieldSize(std::size_t cookieSize) {
    return kExtensionFieldHeaderSize + (cookieSize + 3) / 4 * 4;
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

std::string TNtsSession::NtpServerText() const {
    return lastNtpServer_ == host_
               ? host_
               : "the NTP server " + lastNtpServer_ + " that " + host_ + " named";
}

TAuthenticationTarget TNtsSession::Prepare() {
    {
        const std::lock_guard lock(mutex_);
        // A new query: what earlier ones sent is answered no more.
        uniqueIds_.clear();
        replyLimit_ = 0;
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
    TNtsKeyExchangeOutcome outcome = keyExchange_();
    if (TNtsFailure* failure = std::get_if<TNtsFailure>(&outcome)) {
        return TAuthenticationFailure{TAuthenticationProblem::KeyExchangeFailed,
                                      NtsFailureText(*failure)};
    }
    TNtsKeyExchangeResult& result = std::get<TNtsKeyExchangeResult>(outcome);
    TNtsKeResponse& response = result.response;
    TNtpTarget target{response.ntpServer.value_or(host_), response.ntpPort.value_or(kNtpPort),
                      std::nullopt};
    const bool named = target.host != host_;
    if (named) {
        // Looked up here, so that a name that leads nowhere ends these keys
        // and says whose it was; the query looks it up again for its sockets.
        const TSystemResult<std::vector<TIPAddress>> found = lookup_(target.host);
        if (!found.Ok() || found.Value().empty()) {
            WipeSecretObject(result.keys);
            WipeCookies(response.cookies);
            const std::lock_guard lock(mutex_);
            ++keyExchanges_;
            return TAuthenticationFailure{
                TAuthenticationProblem::NtpServerNotFound,
                NtsFailureText(TNtsFailure{TNtsFailureReason::NtpServerNotFound, host_,
                                           found.Ok() ? std::string() : found.Error().text, 0,
                                           target.host})};
        }
    } else {
        // The key exchange's server is the NTP server too: the address that
        // took the connection is the one to ask.
        target.answered = result.reached;
    }
    const std::lock_guard lock(mutex_);
    ++keyExchanges_;
    Drop();
    const std::size_t longest = LongestCookie(response.cookies);
    current_ = TKeysAndCookies{result.keys, std::move(response.cookies), target, longest, false};
    WipeSecretObject(result.keys);
    lastNtpServer_ = target.host;
    phase_ = TQueryPhase::Prepared;
    return current_->target;
}

std::optional<std::vector<std::uint8_t>>
TNtsSession::Seal(std::span<const std::uint8_t, kNtpMessageSize> header) {
    const std::lock_guard lock(mutex_);
    if (!current_ || current_->cookies.empty()) {
        return std::nullopt;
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
    // A cookie back for each placeholder, and the one spent: RFC 8915 lets
    // the server send as many as the request has room for.
    replyLimit_ =
        std::max(replyLimit_, kReplyFixedSize + kReplySlack +
                                  (placeholders + 1) * CookieFieldSize(current_->longestCookie));
    return request;
}

std::size_t TNtsSession::ReplyLimit() const {
    const std::lock_guard lock(mutex_);
    return std::max(replyLimit_, kReplyFixedSize + kReplySlack);
}

TAuthenticity TNtsSession::Check(std::span<const std::uint8_t> datagram, const TIPAddress& sender) {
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
    unanswered_ = 0;
    unansweredLimit_ = kNtsUnansweredLimit;
    rekeyedForSilence_ = false;
    if (current_) {
        current_->answered = true;
        current_->target.answered = sender;
        current_->longestCookie = std::max(current_->longestCookie, LongestCookie(cookies));
        for (TNtsCookie& cookie : cookies) {
            if (current_->cookies.size() < kNtsMaxCookies) {
                current_->cookies.push_back(std::move(cookie));
            }
        }
    }
    WipeCookies(cookies);
    return TAuthenticity::Authentic;
}

std::optional<TAuthenticationFailure> TNtsSession::Unanswered(bool sent) {
    const std::lock_guard lock(mutex_);
    const TQueryPhase phase = phase_;
    phase_ = TQueryPhase::None;
    if (phase == TQueryPhase::Answered || phase == TQueryPhase::None) {
        return std::nullopt;
    }
    if (!sent) {
        // The NTP server could not be reached at all, and may be gone: the
        // key exchange names the one to ask now. The query's error says why.
        Drop();
        return std::nullopt;
    }
    if (phase == TQueryPhase::Refused) {
        // A NAK with no reply that verified is the server's word that it lost
        // the keys, or a forgery that at worst costs a key exchange.
        Drop();
        return TAuthenticationFailure{TAuthenticationProblem::CookiesRefused,
                                      NtpServerText() +
                                          " no longer accepts our NTS cookies (NAK): the next "
                                          "query makes a new key exchange"};
    }
    ++unanswered_;
    if (rekeyedForSilence_ && current_ && !current_->answered) {
        // New keys, and the NTP server they name is still silent: it is the
        // server, not the cookies. Key exchanges from now on come further
        // apart, for they do not help.
        rekeyedForSilence_ = false;
        unanswered_ = 0;
        unansweredLimit_ = std::min(unansweredLimit_ * 2, kNtsMaxCookies);
        return TAuthenticationFailure{TAuthenticationProblem::NtpServerSilent,
                                      NtpServerText() + " does not answer, with new keys either"};
    }
    if (unanswered_ < unansweredLimit_) {
        return std::nullopt;
    }
    const std::size_t lost = unanswered_;
    unanswered_ = 0;
    rekeyedForSilence_ = true;
    Drop();
    return TAuthenticationFailure{TAuthenticationProblem::CookiesUnanswered,
                                  "no reply that verified to " + std::to_string(lost) +
                                      " queries in a row from " + NtpServerText() +
                                      ": the next query makes a new key exchange"};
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
