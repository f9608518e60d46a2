#pragma once

#include "net/UdpClient.h"
#include "platform/LocalClock.h"
#include "platform/MonotonicClock.h"
#include "platform/Platform.h"
#include "platform/TimeZone.h"
#include "sntp/NtpAuthenticator.h"
#include "sntp/NtpMessage.h"
#include "sntp/NtpSample.h"
#include "sntp/QueryError.h"
#include "sntp/ReplyRejection.h"
#include "sntp/UnusableReply.h"

#include <array>
#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quorvel {

// What one query came to, whole: the reply or the error, where it went and
// what it turned away.
struct TSntpResult {
    // The reply, usable or not; empty for silence and for an error.
    std::optional<TNtpSample> reply;
    // The address that answered; without an answer, the last the requests
    // went to, or the one whose error ended the query; empty when it tried none.
    std::optional<TIPAddress> server;
    TRejectionCounts rejected;
    // What ended the query early, if anything did.
    std::optional<TQueryError> error;

    // The server's time when the reply came, for a usable reply alone.
    std::optional<TDateTime> ServerTime() const {
        return reply && reply->usable ? std::optional(reply->serverTime) : std::nullopt;
    }
};

// The SNTP client: each Ask asks the server once.
class TIdSNTP : public TIdUDPClient {
public:
    static constexpr std::uint16_t kNtpPort = 123;

    // waitClock measures how much of the wait for a reply is left.
    TIdSNTP(ILocalClock& localClock, ITimeZone& timeZone, IResolver& resolver,
            IDatagramSocket& sockets, IMonotonicClock& waitClock);
    explicit TIdSNTP(const TPlatform& platform);

    // One query: the first usable or unusable reply to come within the wait,
    // or silence, or the error that ended it. Nothing is raised, and nothing
    // of one query is left for the next.
    TSntpResult Ask();

    bool CheckStratum() const { return FCheckStratum; }
    void SetCheckStratum(bool check) { FCheckStratum = check; }
    // With one, every query is authenticated by it, and a reply that does
    // not verify is no reply; without, queries are plain SNTP.
    void SetAuthenticator(std::shared_ptr<INtpAuthenticator> authenticator) {
        FAuthenticator = std::move(authenticator);
    }
    const INtpAuthenticator* Authenticator() const { return FAuthenticator.get(); }

    // A reply that is not a server's (mode 4), of a version other than 1 to
    // 4, from a server that says its clock is unsynchronised (leap indicator
    // 3), with a transmit or receive time of zero, sent before it was
    // received, or (with CheckStratum) with a stratum outside 1..15; the
    // first that applies. What the stamps say with the local ones is told
    // by the sample's reason.
    TUnusableReply UnusableReason(const TNtpReply& reply) const;

protected:
    // What this query's reply must match.
    struct TSentRequest {
        TIPAddress address;
        std::uint16_t port = 0;
        TNtpTimestamp transmit;
    };

    // One datagram from where the request sent went: the reply it makes,
    // usable or not, or why it is none. A time-zone error passes out.
    std::variant<TNtpSample, TReplyRejection> TakeDatagram(std::span<const std::uint8_t> datagram,
                                                           const TSentRequest& sent);

private:
    void Query(TSntpResult& result);
    // Sends this query's request to address: false, with the error kept,
    // when the send failed. A time-zone error passes out, nothing sent.
    bool SendRequest(const TIPAddress& address, std::vector<TSentRequest>& sent,
                     std::exception_ptr& sendError, TSntpResult& result);
    // Waits at most waitMs for the reply to one of the requests sent: false
    // when none came in time.
    bool AwaitReply(const std::vector<TSentRequest>& sent, int waitMs, TSntpResult& result);

    ILocalClock& FLocalClock;
    ITimeZone& FTimeZone;
    IMonotonicClock& FWaitClock;
    std::shared_ptr<INtpAuthenticator> FAuthenticator;
    // Where this query's requests go: the settings' port, or the one an
    // authenticated query's key exchange named.
    std::uint16_t FQueryPort = 0;
    bool FCheckStratum = true;
};

} // namespace quorvel
