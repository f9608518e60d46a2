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

// What NTS keeps for one server between queries: the keys and the cookies
// of its last key exchange, in memory only, for they are secrets, and wiped
// when they go. A query with no cookie left runs a new key exchange first;
// so does the one after a query that got the server's NAK and no reply that
// verified, and the one after a query that could not find or reach the NTP
// server the key exchange named. Each request spends one cookie and asks for as
// many back as make the eight again.
class TNtsSession final : public INtpAuthenticator {
public:
    using TKeyExchange = std::function<TNtsKeyExchangeResult()>;
    // Fills the bytes it is given with unpredictable ones.
    using TRandom = std::function<void(std::span<std::uint8_t>)>;
    // The addresses of a name, as IResolver gives them.
    using TLookup = std::function<TSystemResult<std::vector<TIPAddress>>(const std::string&)>;

    // host is the key exchange's server, whose certificate vouches for it.
    TNtsSession(std::string host, TKeyExchange keyExchange, TRandom random, TLookup lookup);
    ~TNtsSession() override;
    TNtsSession(const TNtsSession&) = delete;
    TNtsSession& operator=(const TNtsSession&) = delete;

    // Raises ENtsError when no keys can be had, or when the NTP server the
    // key exchange named cannot be found (the keys then go).
    TNtpTarget Prepare() override;
    std::vector<std::uint8_t> Seal(std::span<const std::uint8_t, kNtpMessageSize> header) override;
    TAuthenticity Check(std::span<const std::uint8_t> datagram) override;
    void Unreachable() override;
    std::string VerifiedName() const override { return host_; }

    std::size_t CookiesLeft() const;
    std::size_t KeyExchanges() const;

private:
    struct TKeysAndCookies {
        TNtsKeys keys;
        std::vector<TNtsCookie> cookies;
        TNtpTarget target;
    };
    // How far the latest query came, which is what the next one acts on.
    enum class TQueryPhase {
        None,      // no query yet, or its outcome already acted on
        Prepared,  // keys given out, nothing heard yet
        Refused,   // a NAK came under its identifier, and nothing that verified
        Answered,  // a reply verified
        Unreached, // no request could be sent to the NTP server
    };

    void Drop();

    const std::string host_;
    const TKeyExchange keyExchange_;
    const TRandom random_;
    const TLookup lookup_;

    mutable std::mutex mutex_;
    std::optional<TKeysAndCookies> current_;
    std::size_t keyExchanges_ = 0;
    TQueryPhase phase_ = TQueryPhase::None;
    using TUniqueId = std::array<std::uint8_t, kNtsUniqueIdentifierSize>;
    // The identifiers of the requests sealed since the query began (one for
    // each of the server's addresses it tried), and the keys they were sealed
    // with: a key exchange between a request and its reply changes neither.
    std::vector<TUniqueId> uniqueIds_;
    std::optional<TNtsKeys> sealedWith_;
};

// The random bytes of TNtsSession from the system's generator, through OpenSSL.
void NtsRandomBytes(std::span<std::uint8_t> bytes);

} // namespace quorvel
