#pragma once

#include "net/UdpClient.h"
#include "platform/LocalClock.h"
#include "platform/MonotonicClock.h"
#include "platform/Platform.h"
#include "platform/TimeZone.h"
#include "sntp/AnsweredAddresses.h"
#include "sntp/NtpAuthenticator.h"
#include "sntp/NtpMessage.h"
#include "sntp/NtpSample.h"
#include "sntp/QueryError.h"
#include "sntp/QueryOutcome.h"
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
    // of one query is left for the next but the address that answered.
    TQueryOutcome Ask();

    bool CheckStratum() const { return FCheckStratum; }
    void SetCheckStratum(bool check) { FCheckStratum = check; }
    // With one, every query is authenticated by it, and a reply that does
    // not verify is no reply; without, queries are plain SNTP.
    void SetAuthenticator(std::shared_ptr<INtpAuthenticator> authenticator) {
        FAuthenticator = std::move(authenticator);
    }
    const INtpAuthenticator* Authenticator() const { return FAuthenticator.get(); }
    // Where a plain query learns, and leaves, which address of its host
    // answered, to ask that one first; an authenticated query's
    // authenticator keeps its own.
    void SetAnsweredAddresses(std::shared_ptr<TAnsweredAddresses> answered) {
        FAnswered = std::move(answered);
    }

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
    // usable or not, or why it is none (for an authenticated query's reply
    // that does not verify, what its check found). A time-zone error passes out.
    using TTaken = std::variant<TNtpSample, TReplyRejection, TAuthenticity>;
    TTaken TakeDatagram(std::span<const std::uint8_t> datagram, const TSentRequest& sent);

private:
    void Query(TQueryOutcome& result);
    // The host's addresses in the order they are asked: the one that
    // answered last first. An authenticated query asks that one alone, so
    // that no cookie goes where no reply ever came from.
    std::vector<TIPAddress> AskingOrder(std::vector<TIPAddress> addresses,
                                        const std::optional<TIPAddress>& answered) const;
    // What sending this query's request to address came to.
    enum class TSend { Sent, Failed, NothingToSeal };
    // Sends this query's request to address, keeping the error of a send
    // that failed. A time-zone error passes out, nothing sent.
    TSend SendRequest(const TIPAddress& address, std::vector<TSentRequest>& sent,
                      std::exception_ptr& sendError, TQueryOutcome& result);
    // Waits at most waitMs for the reply to one of the requests sent: false
    // when none came in time.
    bool AwaitReply(const std::vector<TSentRequest>& sent, int waitMs, TQueryOutcome& result);

    ILocalClock& FLocalClock;
    ITimeZone& FTimeZone;
    IMonotonicClock& FWaitClock;
    std::shared_ptr<INtpAuthenticator> FAuthenticator;
    std::shared_ptr<TAnsweredAddresses> FAnswered;
    // Whether this query's request went anywhere, for what its
    // authenticator makes of a query without a reply.
    bool FSentAny = false;
    // The host this query asked, and the address it asked first.
    std::string FQueryHost;
    std::optional<TIPAddress> FAskedFirst;
    // Where this query's requests go: the settings' port, or the one an
    // authenticated query's key exchange named.
    std::uint16_t FQueryPort = 0;
    bool FCheckStratum = true;
};

} // namespace quorvel
