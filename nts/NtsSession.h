#pragma once

#include "nts/NtsExtensionFields.h"
#include "nts/NtsKeyExchange.h"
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
// of its last key exchange, in memory only, for they are secrets. A query
// with no cookie left runs a new key exchange first; so does the one after
// the server refused a cookie. Each request spends one cookie and asks for
// as many back as make the eight again.
class TNtsSession final : public INtpAuthenticator {
public:
    using TKeyExchange = std::function<TNtsKeyExchangeResult()>;
    // Fills the bytes it is given with unpredictable ones.
    using TRandom = std::function<void(std::span<std::uint8_t>)>;

    // host is the key exchange's server, whose certificate vouches for it.
    TNtsSession(std::string host, TKeyExchange keyExchange, TRandom random);

    TNtpTarget Prepare() override;
    std::vector<std::uint8_t> Seal(std::span<const std::uint8_t, kNtpMessageSize> header) override;
    TAuthenticity Check(std::span<const std::uint8_t> datagram) override;
    std::string VerifiedName() const override { return host_; }

    std::size_t CookiesLeft() const;
    std::size_t KeyExchanges() const;

private:
    struct TKeysAndCookies {
        TNtsKeys keys;
        std::vector<TNtsCookie> cookies;
        TNtpTarget target;
    };

    const std::string host_;
    const TKeyExchange keyExchange_;
    const TRandom random_;

    mutable std::mutex mutex_;
    std::optional<TKeysAndCookies> current_;
    std::size_t keyExchanges_ = 0;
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
