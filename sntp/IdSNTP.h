#pragma once

#include "net/UdpClient.h"
#include "platform/ClockSetter.h"
#include "platform/LocalClock.h"
#include "platform/MonotonicClock.h"
#include "platform/Platform.h"
#include "platform/TimeZone.h"
#include "sntp/NtpAuthenticator.h"
#include "sntp/NtpMessage.h"
#include "sntp/NtpSample.h"
#include "sntp/UnusableReply.h"

#include <array>
#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {

// Why a datagram that came during a query was not taken as its reply.
enum class TReplyRejection : std::size_t {
    WrongSender,    // not from an address and port a request of this query went to
    TooShort,       // fewer than 48 bytes
    WrongOriginate, // answers some other request than this one
    NotAuthentic,   // an authenticated query's reply that does not verify
    Count
};

// The SNTP client: each read of DateTime asks the server once.
class TIdSNTP : public TIdUDPClient {
public:
    static constexpr std::uint16_t kNtpPort = 123;

    // waitClock measures how much of the wait for a reply is left.
    TIdSNTP(ILocalClock& localClock, ITimeZone& timeZone, IResolver& resolver,
            IDatagramSocket& sockets, IMonotonicClock& waitClock);
    explicit TIdSNTP(const TPlatform& platform);

    // One query: the server's time when its reply came, T4 + offset, as a
    // local date-time value, or 0 when no usable reply came within the wait.
    // Socket and time-zone errors pass out as they are.
    TDateTime DateTime();
    // One query of its own, then the local clock moved by its offset: empty
    // at once when no usable reply came, with no right asked for; otherwise
    // what the setter made of it.
    std::optional<TClockSetOutcome> SyncTime(IClockSetter& setter);
    // Whether the latest query that came to an end gave a usable reply.
    bool LastQueryUsable() const { return FLastQueryUsable; }
    // Whether the latest query got a reply at all, usable or not: a stratum-0
    // reply is no time, but it is the server's word, unlike silence.
    bool LastQueryAnswered() const { return FLastQueryAnswered; }
    // The address that answered the latest query; without an answer, the
    // last its requests went to, or the one whose error ended it; empty when
    // it tried none.
    std::optional<TIPAddress> ServerAddress() const { return FServerAddress; }
    // The latest query's reply as one value; empty when none came.
    std::optional<TNtpSample> LastSample() const;
    // The last reply's stratum and reference identifier, kept like its
    // timestamps when a later query gets no reply.
    std::uint8_t Stratum() const { return FStratum; }
    std::uint32_t ReferenceId() const { return FReferenceId; }
    // The last reply's kiss code when it was a kiss-o'-death (stratum 0):
    // "RATE", "DENY", "RSTR" and the like; empty for any other stratum.
    std::string KissCode() const;
    // The server's time at the moment the last reply came: its arrival on
    // the local clock corrected by the offset. On a symmetric path that is
    // its transmit time plus half the round trip, not the transmit time,
    // which is as old as the reply's way back.
    TDateTime ServerTimeAtArrival() const { return FDestinationTimestamp + FLocalClockOffset; }
    // The local clock's offset from the server's, in days.
    double AdjustmentTime() const { return FLocalClockOffset; }
    // The time the exchange spent on the network, in days.
    double RoundTripDelay() const { return FRoundTripDelay; }
    // The server's own distance from true time as its last reply gave it, in
    // days: its round trip to its reference, and how far it may have drifted.
    double RootDelay() const { return FRootDelay; }
    double RootDispersion() const { return FRootDispersion; }
    TDateTime OriginateTimestamp() const { return FOriginateTimestamp; }
    TDateTime ReceiveTimestamp() const { return FReceiveTimestamp; }
    TDateTime TransmitTimestamp() const { return FTransmitTimestamp; }
    TDateTime DestinationTimestamp() const { return FDestinationTimestamp; }
    bool CheckStratum() const { return FCheckStratum; }
    void SetCheckStratum(bool check) { FCheckStratum = check; }
    // With one, every query is authenticated by it, and a reply that does
    // not verify is no reply; without, queries are plain SNTP.
    void SetAuthenticator(std::shared_ptr<INtpAuthenticator> authenticator) {
        FAuthenticator = std::move(authenticator);
    }
    const INtpAuthenticator* Authenticator() const { return FAuthenticator.get(); }
    // Whether the latest query's reply verified.
    bool LastQueryAuthenticated() const { return FLastQueryAuthenticated; }

    // A reply that is not a server's (mode 4), of a version other than 1 to
    // 4, from a server that says its clock is unsynchronised (leap indicator
    // 3), with a transmit or receive time of zero, sent before it was
    // received, or (with CheckStratum) with a stratum outside 1..15; the
    // first that applies. What the stamps say with the local ones is told
    // by LastUnusableReason.
    TUnusableReply UnusableReason(const TNtpReply& reply) const;
    // Why the latest reply gave no time; None for a usable one, and for no reply.
    TUnusableReply LastUnusableReason() const { return FLastUnusable; }

    // How many datagrams the last query discarded for the given reason.
    std::size_t RejectedDatagrams(TReplyRejection reason) const {
        return FRejections[static_cast<std::size_t>(reason)];
    }

protected:
    // What this query's reply must match.
    struct TSentRequest {
        TIPAddress address;
        std::uint16_t port = 0;
        TNtpTimestamp transmit;
    };

    // Takes one received datagram: empty when it is not the reply to sent
    // (the reason counted, no field changed); otherwise the fields hold the
    // reply's values and the result is the query's.
    std::optional<TDateTime> TakeDatagram(std::span<const std::uint8_t> datagram, TIPAddress sender,
                                          std::uint16_t senderPort, const TSentRequest& sent);

private:
    TDateTime Query();
    // Sends this query's request to address: false, with the error kept,
    // when the send failed. A time-zone error passes out, nothing sent.
    bool SendRequest(const TIPAddress& address, std::vector<TSentRequest>& sent,
                     std::exception_ptr& sendError);
    // Waits at most waitMs for the reply to one of the requests sent: empty
    // when none came in time.
    std::optional<TDateTime> AwaitReply(const std::vector<TSentRequest>& sent, int waitMs);
    std::nullopt_t Reject(TReplyRejection reason);

    ILocalClock& FLocalClock;
    ITimeZone& FTimeZone;
    IMonotonicClock& FWaitClock;
    std::shared_ptr<INtpAuthenticator> FAuthenticator;
    // Where this query's requests go: the settings' port, or the one an
    // authenticated query's key exchange named.
    std::uint16_t FQueryPort = 0;

    TDateTime FDestinationTimestamp = 0;
    double FLocalClockOffset = 0;
    TDateTime FOriginateTimestamp = 0;
    TDateTime FReceiveTimestamp = 0;
    double FRoundTripDelay = 0;
    TDateTime FTransmitTimestamp = 0;
    double FRootDelay = 0;
    double FRootDispersion = 0;
    bool FCheckStratum = true;
    bool FLastQueryUsable = false;
    bool FLastQueryAnswered = false;
    TUnusableReply FLastUnusable = TUnusableReply::None;
    bool FLastQueryAuthenticated = false;
    std::optional<TIPAddress> FServerAddress;
    std::uint8_t FStratum = 0;
    std::uint32_t FReferenceId = 0;

    std::array<std::size_t, static_cast<std::size_t>(TReplyRejection::Count)> FRejections{};
};

} // namespace quorvel
