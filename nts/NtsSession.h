#pragma once

#include "nts/NtsExtensionFields.h"
#include "nts/NtsKeyExchange.h"
#include "platform/IPAddress.h"
#include "platform/SystemResult.h"
#include "sntp/NtpAuthenticator.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {

// Queries without a reply that verified, one after another, after which
// the cookies are taken to be void: a server that took new keys ignores the
// old cookies without a word, and a new key exchange mends that. Two, so
// that one datagram lost on the way costs no key exchange.
inline constexpr std::size_t kNtsUnansweredLimit = 2;

// What NTS keeps for one server between queries: the keys and the cookies
// of its last key exchange, in memory only, for they are secrets, and wiped
// when they go; and the address of the NTP server that answered last (or
// the one the key exchange reached, when that server is also the NTP
// server), which alone gets the requests. A query with no cookie left runs a
// new key exchange first; so does the one after a query that got the
// server's NAK and no reply that verified, the one after a query that could
// not reach the NTP server, and the one after kNtsUnansweredLimit queries
// in a row that heard nothing that verified. Each request spends one cookie
// and asks for as many back as make the eight again.
class TNtsSession final : public INtpAuthenticator {
public:
    using TKeyExchange = std::function<TNtsKeyExchangeOutcome()>;
    // Fills the bytes it is given with unpredictable ones.
    using TRandom = std::function<void(std::span<std::uint8_t>)>;
    // The addresses of a name, as IResolver gives them.
    using TLookup = std::function<TSystemResult<std::vector<TIPAddress>>(const std::string&)>;

    // host is the key exchange's server, whose certificate vouches for it.
    TNtsSession(std::string host, TKeyExchange keyExchange, TRandom random, TLookup lookup);
    ~TNtsSession() override;
    TNtsSession(const TNtsSession&) = delete;
    TNtsSession& operator=(const TNtsSession&) = delete;

    // The failure when no keys can be had, or when the NTP server the key
    // exchange named cannot be found (the keys then go).
    TAuthenticationTarget Prepare() override;
    std::optional<std::vector<std::uint8_t>>
    Seal(std::span<const std::uint8_t, kNtpMessageSize> header) override;
    std::size_t ReplyLimit() const override;
    TAuthenticity Check(std::span<const std::uint8_t> datagram, const TIPAddress& sender) override;
    std::optional<TAuthenticationFailure> Unanswered(bool sent) override;
    std::string VerifiedName() const override { return host_; }

    std::size_t CookiesLeft() const;
    std::size_t KeyExchanges() const;

private:
    struct TKeysAndCookies {
        TNtsKeys keys;
        std::vector<TNtsCookie> cookies;
        TNtpTarget target;
        // The longest cookie the server gave: the replies' cookies are no longer.
        std::size_t longestCookie = 0;
        // A reply of the NTP server verified since these keys came.
        bool answered = false;
    };
    // How far the latest query came, which is what the next one acts on.
    enum class TQueryPhase {
        None,     // no query yet, or its outcome already acted on
        Prepared, // keys given out, nothing heard yet
        Refused,  // a NAK came under its identifier, and nothing that verified
        Answered, // a reply verified
    };

    void Drop();
    std::string NtpServerText() const;

    const std::string host_;
    const TKeyExchange keyExchange_;
    const TRandom random_;
    const TLookup lookup_;

    mutable std::mutex mutex_;
    std::optional<TKeysAndCookies> current_;
    std::size_t keyExchanges_ = 0;
    TQueryPhase phase_ = TQueryPhase::None;
    // Queries in a row without a reply that verified, and how many such
    // queries void the cookies: doubled each time new keys did not help,
    // so that an NTP server that never answers is not met with a key
    // exchange every other query.
    std::size_t unanswered_ = 0;
    std::size_t unansweredLimit_ = kNtsUnansweredLimit;
    // The keys were dropped for silence, and those that come next are to show
    // whether the NTP server answers at all.
    bool rekeyedForSilence_ = false;
    // Where the last keys' requests went, for the words about it.
    std::string lastNtpServer_;
    using TUniqueId = std::array<std::uint8_t, kNtsUniqueIdentifierSize>;
    // The identifiers of the requests sealed since the query began (one for
    // each of the server's addresses it tried), and the keys they were sealed
    // with: a key exchange between a request and its reply changes neither.
    std::vector<TUniqueId> uniqueIds_;
    std::optional<TNtsKeys> sealedWith_;
    std::size_t replyLimit_ = 0;
};

// The random bytes of TNtsSession from the system's generator, through OpenSSL.
void NtsRandomBytes(std::span<std::uint8_t> bytes);

} // namespace quorvel
